// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bios_listing.h"
#include "emulated_pc.h"
#include "program_code.h"
#include "provenance.h"
#include "teletype_screen.h"

using StackWord = std::pair<std::uint16_t, std::uint16_t>; // SS offset, word

// The data an instruction read, as it stood when read.
struct MemoryRead {
  std::uint32_t address; // linear
  std::vector<std::uint8_t> bytes;
};

// A write: the bytes there after the step, and those they replaced.
struct MemoryWrite {
  std::uint32_t address; // linear
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> old_bytes;
};

// What the CPU does for INT n: it reads the vector at 0000:4n and pushes
// FLAGS, CS and the IP of the next instruction. The model BIOS and DOS
// answer in place instead, so these are the words as the CPU would push
// them, standing below SP for the length of the call.
struct InterruptEntry {
  std::uint8_t number = 0;
  std::uint32_t vector = 0; // linear address of the vector read
  // Segment and offset held there; none where the emulated PC's table
  // holds no handler (a zero vector).
  std::optional<std::pair<std::uint16_t, std::uint16_t>> target;
  std::array<StackWord, 3> frame{}; // FLAGS, CS, IP, in push order
};

struct Step {
  std::size_t code; // index into the program's code
  CpuState before;
  CpuState after;
  std::vector<StackWord> pushed;
  std::vector<StackWord> popped;
  std::optional<std::size_t> call; // index into the recording's calls
  std::vector<MemoryRead> reads;   // in order, instruction fetches left out
  std::vector<MemoryWrite> writes; // in order
  std::optional<InterruptEntry> interrupt;
  // Its 8088 cycles (cycles_8088.h); none where the 8088 has no figure.
  std::optional<std::uint32_t> cycles;
  StepFacts facts;
  // Each location it wrote and what it made it from (step_derivations.h).
  // On an INT the real BIOS answered, each location the call wrote, from
  // the BIOS's step that last wrote it.
  std::vector<Derivation> from;
};

// One instruction of the real BIOS's ROM, as its listing places it.
struct BiosInstruction {
  std::uint16_t cs = 0;
  std::uint16_t ip = 0;
  std::vector<std::uint8_t> bytes;
  std::string mnemonic;
  std::string text; // Capstone's
  std::optional<BiosSourceLine> source;
  InstructionFacts facts;
  AccessFacts access;
};

// One instruction the real BIOS ran inside one of the program's calls.
struct BiosStepRecord {
  std::size_t code = 0; // index into the recording's bios_code
  int depth = 1;        // 2 and more inside an INT the BIOS made itself
  CpuState before{};
  CpuState after{};
  std::optional<std::uint32_t> cycles;
  std::vector<MemoryRead> reads;
  std::vector<MemoryWrite> writes;
  StepFacts facts;
  std::vector<Derivation> from;
};

// The BIOS's part of one of the program's calls: its steps, a range of the
// recording's bios_steps, and what the emulated PC counted of it.
struct BiosCallRecord {
  std::size_t call = 0; // index into the recording's calls
  std::size_t first = 0;
  std::size_t end = 0; // one past its last step
  BiosCallCost cost;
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
  // Where the cursor starts, on the model teletype and the real BIOS
  // alike, below the earlier lines of screen_at_start.h.
  int start_row = 0;
  int start_column = 0;
  // The open 8088 BIOS's own INT 10h in place of the model (tools/pc-bios).
  bool real_bios = false;
};

// Registers as the chosen processor shows them: FLAGS as its PUSHF reads it.
struct Recording {
  RunChoice choice;
  CpuState initial{};
  std::vector<Step> steps;
  std::vector<ServiceRecord> calls;
  PcRun run;                             // what the emulated PC itself saw
  std::vector<std::string> start_screen; // the rows before the first step
  std::vector<std::string> screen;       // the model teletype's rows at the end
  // With the real BIOS: its instructions run, in the order they ran, each
  // call's share of them, and the code and listing they come from.
  std::vector<BiosInstruction> bios_code;
  std::vector<BiosStepRecord> bios_steps;
  std::vector<BiosCallRecord> bios_calls;
  std::shared_ptr<const BiosListing> bios_listing;
  std::vector<std::uint8_t> bios_rom;
  // What its steps, reads and writes take, as counted against
  // RECORDING_MEMORY_BUDGET (trace_budget.h).
  std::size_t memory_bytes = 0;
};

// Runs the image on the emulated PC and records every step; a run that
// faults or does not end is a TraceError.
Recording record_run(const std::vector<std::uint8_t>& image, const ProgramCode& program,
                     const RunChoice& choice);

// The real BIOS's part of each of the program's calls, by the call: none
// where the call was answered by a model.
std::vector<const BiosCallRecord*> bios_of_calls(const Recording& recording);
