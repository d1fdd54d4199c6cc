// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording.h"

// One recorded step with what it ran, program's or BIOS's alike.
struct RanStep {
  const std::string& text; // Capstone's, "je 0x10a"
  const std::string& mnemonic;
  const std::vector<std::uint8_t>& bytes;
  const InstructionFacts& instruction;
  const CpuState& before;
  const CpuState& after;
  const std::vector<MemoryRead>& reads;
  const std::vector<MemoryWrite>& writes;
  const StepFacts& facts;
};

// Holds the step's recorded kind, jump, operand addresses and port to what
// the step did: its registers before and after, its reads and writes, and
// its disassembly's text. Each failure names where.
void expect_true_facts(const RanStep& step, const std::string& where);
