// SPDX-License-Identifier: MIT
#include "step_facts.h"

#include <algorithm>
#include <capstone/capstone.h>

namespace {

constexpr std::uint16_t CARRY = 0x0001;
constexpr std::uint16_t PARITY = 0x0004;
constexpr std::uint16_t ZERO = 0x0040;
constexpr std::uint16_t SIGN = 0x0080;
constexpr std::uint16_t DIRECTION = 0x0400;
constexpr std::uint16_t OVERFLOW_FLAG = 0x0800;

// In register_values' order: AX BX CX DX SI DI BP SP IP CS DS ES SS.
std::optional<std::size_t> register_index(unsigned reg) {
  switch (reg) {
  case X86_REG_AX:
    return 0;
  case X86_REG_BX:
    return 1;
  case X86_REG_CX:
    return 2;
  case X86_REG_DX:
    return 3;
  case X86_REG_SI:
    return 4;
  case X86_REG_DI:
    return 5;
  case X86_REG_BP:
    return 6;
  case X86_REG_SP:
    return 7;
  case X86_REG_CS:
    return 9;
  case X86_REG_DS:
    return 10;
  case X86_REG_ES:
    return 11;
  case X86_REG_SS:
    return 12;
  default:
    return std::nullopt;
  }
}

constexpr std::size_t BP_INDEX = 6;
constexpr std::size_t SP_INDEX = 7;
constexpr std::size_t DS_INDEX = 10;
constexpr std::size_t SS_INDEX = 12;
constexpr std::uint32_t SEGMENT_SIZE = 0x10000;

bool is_prefix(std::uint8_t byte) {
  return byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0x66 ||
         byte == 0x67 || byte == 0xF0 || byte == 0xF2 || byte == 0xF3;
}

// Whether the jump's condition held on the flags and CX it ran with.
std::optional<bool> condition_held(std::span<const std::uint8_t> bytes, const CpuState& before) {
  std::size_t at = 0;
  while (at < bytes.size() && is_prefix(bytes[at])) {
    ++at;
  }
  if (at >= bytes.size()) {
    return std::nullopt;
  }
  unsigned opcode = bytes[at];
  if (opcode == 0x0F && at + 1 < bytes.size() && (bytes[at + 1] & 0xF0) == 0x80) {
    opcode = 0x70 | (bytes[at + 1] & 0x0F);
  }
  const std::uint16_t f = before.flags;
  const bool carry = (f & CARRY) != 0;
  const bool zero = (f & ZERO) != 0;
  const bool sign = (f & SIGN) != 0;
  const bool overflow = (f & OVERFLOW_FLAG) != 0;
  const bool more = before.cx != 1; // CX after a LOOP's decrement is not zero
  switch (opcode) {
  case 0xE0:
    return more && !zero; // LOOPNZ
  case 0xE1:
    return more && zero; // LOOPZ
  case 0xE2:
    return more; // LOOP
  case 0xE3:
    return before.cx == 0; // JCXZ
  default:
    break;
  }
  if ((opcode & 0xF0) != 0x70) {
    return std::nullopt;
  }
  bool held = false;
  switch ((opcode >> 1) & 0x7) {
  case 0:
    held = overflow;
    break;
  case 1:
    held = carry;
    break;
  case 2:
    held = zero;
    break;
  case 3:
    held = carry || zero;
    break;
  case 4:
    held = sign;
    break;
  case 5:
    held = (f & PARITY) != 0;
    break;
  case 6:
    held = sign != overflow;
    break;
  default:
    held = zero || sign != overflow;
    break;
  }
  // The odd opcodes are the even ones' negations (JNZ of JZ).
  return (opcode & 1) != 0 ? !held : held;
}

} // namespace

InstructionFacts instruction_facts(const cs_insn& insn) {
  InstructionFacts facts;
  facts.kind = kind_of(insn.mnemonic, {insn.bytes, insn.size});
  if (insn.detail == nullptr) {
    return facts;
  }
  const cs_x86& x86 = insn.detail->x86;
  // LEA and the long NOPs name an address but read nothing there.
  if (insn.id == X86_INS_LEA || insn.id == X86_INS_NOP) {
    return facts;
  }
  facts.repeated = x86.prefix[0] == X86_PREFIX_REP || x86.prefix[0] == X86_PREFIX_REPNE;
  for (std::uint8_t i = 0; i < x86.op_count; ++i) {
    const cs_x86_op& op = x86.operands[i];
    if (op.type != X86_OP_MEM) {
      continue;
    }
    MemoryOperand operand;
    operand.segment = register_index(op.mem.segment);
    operand.base = register_index(op.mem.base);
    operand.index = register_index(op.mem.index);
    operand.displacement = op.mem.disp;
    operand.size = op.size;
    // A register the 16-bit registers do not hold (a 32-bit base, FS, GS):
    // its address is not known here, so none is given.
    if ((op.mem.segment != X86_REG_INVALID && !operand.segment) ||
        (op.mem.base != X86_REG_INVALID && !operand.base) ||
        (op.mem.index != X86_REG_INVALID && !operand.index)) {
      continue;
    }
    facts.memory.push_back(operand);
  }
  return facts;
}

StepFacts step_facts(const InstructionFacts& facts, std::span<const std::uint8_t> bytes,
                     const CpuState& before, const CpuState& after) {
  StepFacts step;
  if (facts.kind.flow == Flow::Jcc) {
    step.taken = condition_held(bytes, before);
  }
  if (facts.kind.port_from_dx) {
    step.port = before.dx;
  }
  const auto registers = register_values(before);
  // A repeated string instruction moves CX elements from where it starts,
  // down where the direction flag is set.
  const std::uint32_t elements =
      facts.repeated ? static_cast<std::uint16_t>(before.cx - after.cx) : 1U;
  const bool down = (before.flags & DIRECTION) != 0;
  for (const MemoryOperand& operand : facts.memory) {
    const std::size_t base = operand.base.value_or(SIZE_MAX);
    std::size_t segment = DS_INDEX;
    if (operand.segment) {
      segment = *operand.segment;
    } else if (base == BP_INDEX || base == SP_INDEX) {
      segment = SS_INDEX;
    }
    std::int64_t offset = operand.displacement;
    offset += operand.base ? registers[*operand.base] : 0;
    offset += operand.index ? registers[*operand.index] : 0;
    std::uint32_t start = static_cast<std::uint16_t>(offset);
    if (down && elements > 1) {
      start = static_cast<std::uint16_t>(start - (elements - 1) * operand.size);
    }
    // The offset wraps at 64 KB: bytes past FFFFh are at the segment's
    // start, not above it. A repeat that moved nothing touched no byte.
    const std::uint32_t size = std::min(elements * operand.size, SEGMENT_SIZE);
    const std::uint32_t below_end = std::min(size, SEGMENT_SIZE - start);
    const std::uint32_t base_address = std::uint32_t{registers[segment]} << 4;
    if (below_end > 0) {
      step.addresses.emplace_back(base_address + start, below_end);
    }
    if (size > below_end) {
      step.addresses.emplace_back(base_address, size - below_end);
    }
  }
  return step;
}
