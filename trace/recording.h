// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulated_pc.h"
#include "program_code.h"
#include "teletype_screen.h"

// The 16-bit registers by name, in the order a recording lists them.
inline constexpr std::array<const char*, 14> REGISTER_NAMES{
    "AX", "BX", "CX", "DX", "SI", "DI", "BP", "SP", "IP", "CS", "DS", "ES", "SS", "FLAGS"};
std::array<std::uint16_t, 14> register_values(const CpuState& state);

using StackWord = std::pair<std::uint16_t, std::uint16_t>; // SS offset, word

struct Step {
  std::size_t code; // index into the program's code
  CpuState before;
  CpuState after;
  std::vector<StackWord> pushed;
  std::vector<StackWord> popped;
  std::optional<std::size_t> call; // index into the recording's calls
};

// A BIOS or DOS call, and what the model teletype made of it.
struct ServiceRecord {
  std::size_t step = 0; // 1-based
  std::uint8_t interrupt = 0;
  CpuState registers{};
  std::optional<unsigned char> character; // teletype calls only
  int row = 0;                            // where a teletype call wrote
  int column = 0;
  int cursor_row = 0; // after the call
  int cursor_column = 0;
  bool scrolled = false;
  bool ended = false; // DOS's end of program
  std::uint8_t return_code = 0;
};

struct RunChoice {
  Processor processor = Processor::I8086;
  bool careless_bios = false;
  std::uint16_t load_segment = 0x1000;
  int start_row = 0; // where the model teletype's cursor starts
  int start_column = 0;
  // The open 8088 BIOS's own INT 10h in place of the model (tools/pc-bios).
  bool real_bios = false;
};

struct Recording {
  RunChoice choice;
  CpuState initial{};
  std::vector<Step> steps;
  std::vector<ServiceRecord> calls;
  PcRun run;                       // what the emulated PC itself saw
  std::vector<std::string> screen; // the model teletype's rows at the end
};

// Runs the image on the emulated PC and records every step; a run that
// faults or does not end is a TraceError.
Recording record_run(const std::vector<std::uint8_t>& image, const ProgramCode& program,
                     const RunChoice& choice);
