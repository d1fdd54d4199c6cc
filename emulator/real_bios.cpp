// SPDX-License-Identifier: MIT
#include "real_bios.h"

#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t SMALLEST_ROM = 0x2000;
constexpr std::size_t LARGEST_ROM = 0x10000;

} // namespace

BiosRom read_bios_rom(const std::string& path) {
  BiosRom rom;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    rom.fault = "cannot read the BIOS ROM " + path;
    return rom;
  }
  rom.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (rom.bytes.size() < SMALLEST_ROM || rom.bytes.size() > LARGEST_ROM ||
      rom.bytes.size() % SMALLEST_ROM != 0) {
    rom.fault = "the BIOS ROM " + path + " is " + std::to_string(rom.bytes.size()) +
                " bytes, not a whole number of 8 KB up to 64 KB";
    rom.bytes.clear();
  }
  return rom;
}
