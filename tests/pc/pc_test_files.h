// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos_screen.h"
#include "pc_run.h"

// What the floppy tests share: where their files are, a folder for each
// run, the copies that start with a test-only first stage.
inline constexpr std::size_t SECTOR_BYTES = 512;
inline constexpr std::size_t FLOPPY_BYTES = 2880 * SECTOR_BYTES;
inline constexpr std::size_t BPB_START = 3; // after the jump
inline constexpr std::size_t BPB_END = 0x3E;

inline std::string built(const std::string& name) {
  return std::string(PC_BUILT) + "/" + name;
}

// A fresh folder for one run, named after the running test.
inline std::string run_folder() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    c = c == '/' ? '.' : c;
  }
  std::string folder = built("runs/" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Writes FOLDER/floppy.img: IMAGE with the test-only first stage for ROW in
// sector 0, which keeps the disk's BPB, and the disk's own boot sector in
// its last sector, which must be unused, for the first stage to start.
inline std::string stubbed_copy(std::string image, int row, const std::string& folder) {
  const std::string stub = read_file(built("stub" + std::to_string(row) + ".bin"));
  const std::size_t spare = FLOPPY_BYTES - SECTOR_BYTES;
  if (image.size() != FLOPPY_BYTES || stub.size() != SECTOR_BYTES ||
      image.find_first_not_of('\0', spare) != std::string::npos) {
    return {};
  }
  image.replace(spare, SECTOR_BYTES, image.substr(0, SECTOR_BYTES));
  image.replace(0, BPB_START, stub.substr(0, BPB_START));
  image.replace(BPB_END, SECTOR_BYTES - BPB_END, stub.substr(BPB_END));
  std::string path = folder + "/floppy.img";
  std::ofstream(path, std::ios::binary) << image;
  return path;
}

inline const PcMachine& qemu_defaults() {
  for (const PcMachine& machine : pc_machines()) {
    if (std::string(machine.name) == "QemuSeaBios") {
      return machine;
    }
  }
  std::abort();
}
