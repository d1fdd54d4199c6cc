// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "access_facts.h"
#include "cpu_state.h"
#include "instruction_kind.h"

struct cs_insn;

// An explicit memory operand, segment:[base + index + displacement], as
// Capstone decodes it. Registers are indexes in register_values' order.
struct MemoryOperand {
  std::optional<std::size_t> segment; // none: DS, or SS where the base is BP or SP
  std::optional<std::size_t> base;
  std::optional<std::size_t> index;
  std::int64_t displacement = 0;
  std::uint8_t size = 0; // bytes
};

// What the recorder needs of an instruction beyond its text: its kind and
// its memory operands, whether a REP prefix repeats it, and how the values
// it writes follow from what it reads.
struct InstructionFacts {
  InstructionKind kind;
  std::vector<MemoryOperand> memory;
  bool repeated = false;
  Operation operation;
};

// Read from Capstone's detail of the instruction (CS_OPT_DETAIL on).
InstructionFacts instruction_facts(const cs_insn& insn);

using OperandAddress = std::pair<std::uint32_t, std::uint32_t>; // linear, size in bytes

// What one step of an instruction did that its registers alone leave to be
// worked out: a conditional jump's choice, each memory operand's address,
// and the port an IN or OUT took from DX.
struct StepFacts {
  std::optional<bool> taken;
  std::vector<OperandAddress> addresses;
  std::optional<std::uint16_t> port;
};

StepFacts step_facts(const InstructionFacts& facts, std::span<const std::uint8_t> bytes,
                     const CpuState& before, const CpuState& after);
