// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A PC BIOS as its ROM, which the emulated PC can run in place of its model
// BIOS: its INT 10h answers the program's video calls with its own code, on
// the model of a CGA (cga.h). It is a separate program loaded into the
// emulated PC's memory; none of it is part of this project's binaries.
struct BiosRom {
  std::vector<std::uint8_t> bytes; // ends at FFFFFh
  std::string fault;               // why it could not be read; empty when it was
};

// Reads a ROM image of 8 to 64 KB.
BiosRom read_bios_rom(const std::string& path);

// Where an IBM-compatible BIOS keeps what the emulated PC enters: INT 10h's
// entry and the video parameter table INT 1Dh points to, both F000h-based.
inline constexpr std::uint16_t BIOS_SEGMENT = 0xF000;
inline constexpr std::uint16_t BIOS_VIDEO_ENTRY = 0xF065;
inline constexpr std::uint16_t BIOS_VIDEO_PARAMETERS = 0xF0A4;
inline constexpr std::uint32_t BIOS_END = 0x100000;

// One BIOS instruction, as an observer is told of it before it runs.
struct BiosStep {
  std::size_t call;    // the program's call that ran it: an index into PcRun::calls
  int depth;           // 1 inside the program's INT; 2 and more inside an INT the BIOS made
  std::uint64_t index; // its place in the call, from 0
  // The most the call has pushed below the caller's SP so far, the INT's
  // own flags and return address included.
  std::uint32_t pushed_bytes;
  std::span<const std::uint8_t> bytes;
};

// What one of the program's calls cost inside the real BIOS.
struct BiosCallCost {
  std::size_t call; // an index into PcRun::calls
  std::uint64_t instructions = 0;
  std::uint32_t stack_bytes = 0; // the most pushed below the caller's SP
  std::uint64_t cycles = 0;      // on a 4.77 MHz 8088 (cycles_8088.h)
};
