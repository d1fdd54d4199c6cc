// SPDX-License-Identifier: MIT
#include "cycles_8088.h"

namespace {

constexpr std::uint32_t PER_WORD = 4; // the 8088 moves a word in two bus cycles of four clocks
constexpr std::uint32_t OVERRIDE = 2;

// The effective address's cycles for a ModR/M byte that names memory.
std::uint32_t effective_address(std::uint8_t modrm) {
  const int mod = modrm >> 6;
  const int rm = modrm & 7;
  if (mod == 0 && rm == 6) {
    return 6; // a displacement alone
  }
  // BX+SI and BP+DI take 7, BX+DI and BP+SI 8; one register 5. A
  // displacement adds 4.
  static constexpr std::uint32_t BASE[8] = {7, 8, 8, 7, 5, 5, 5, 5};
  return BASE[rm] + (mod == 0 ? 0 : 4);
}

struct Operand {
  bool memory;
  std::uint32_t ea; // with the override's cycles
};

// What one instruction costs by its form: on registers, or on memory with
// the number of transfers the memory form makes (each a word for a word
// operand, on the 8088 four cycles more).
struct Form {
  std::uint32_t reg;
  std::uint32_t mem;
  std::uint32_t transfers;
};

std::uint32_t by_form(const Form& form, const Operand& operand, bool word) {
  if (!operand.memory) {
    return form.reg;
  }
  return form.mem + operand.ea + (word ? form.transfers * PER_WORD : 0);
}

std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}

} // namespace

std::optional<std::uint32_t> cycles_8088(std::span<const std::uint8_t> bytes,
                                         const CpuState& before, const CpuState& after) {
  std::size_t at = 0;
  std::uint32_t prefixes = 0;
  std::uint32_t override_cycles = 0;
  bool repeat = false;
  for (; at < bytes.size(); ++at) {
    const std::uint8_t b = bytes[at];
    if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
      override_cycles = OVERRIDE;
    } else if (b == 0xF2 || b == 0xF3) {
      repeat = true;
    } else if (b == 0xF0) {
      prefixes += 2; // LOCK
    } else {
      break;
    }
  }
  if (at >= bytes.size()) {
    return std::nullopt;
  }
  const std::uint8_t op = bytes[at];
  const std::uint8_t modrm = at + 1 < bytes.size() ? bytes[at + 1] : 0;
  const int field = (modrm >> 3) & 7;
  const Operand operand{(modrm >> 6) != 3, effective_address(modrm) + override_cycles};
  const bool word = (op & 1) != 0;
  const std::uint32_t fall_through =
      linear(before.cs, static_cast<std::uint16_t>(before.ip + bytes.size()));
  const bool taken = linear(after.cs, after.ip) != fall_through;
  const std::uint32_t count = static_cast<std::uint16_t>(before.cx - after.cx);
  // A repeated string instruction: 9, and per repetition its figure.
  auto string = [&](std::uint32_t once, std::uint32_t per_repeat, std::uint32_t transfers) {
    const std::uint32_t words = word ? transfers * PER_WORD : 0;
    return repeat ? 9 + count * (per_repeat + words) : once + words;
  };
  auto jump = [&](std::uint32_t if_taken, std::uint32_t if_not) {
    return taken ? if_taken : if_not;
  };

  std::uint32_t cycles = 0;
  if (op < 0x40 && (op & 7) < 6) {
    // ADD, OR, ADC, SBB, AND, SUB, XOR, CMP: CMP only reads its memory.
    const bool compare = (op & 0x38) == 0x38;
    switch (op & 7) {
    case 0:
    case 1:
      cycles = by_form(compare ? Form{3, 9, 1} : Form{3, 16, 2}, operand, word);
      break;
    case 2:
    case 3:
      cycles = by_form({3, 9, 1}, operand, word);
      break;
    default:
      cycles = 4;
      break;
    }
  } else if (op < 0x40) {
    switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
      cycles = 10 + PER_WORD; // PUSH segment
      break;
    case 0x07:
    case 0x17:
    case 0x1F:
      cycles = 8 + PER_WORD; // POP segment
      break;
    case 0x27:
    case 0x2F:
    case 0x37:
    case 0x3F:
      cycles = 4; // DAA, DAS, AAA, AAS
      break;
    default:
      return std::nullopt;
    }
  } else if (op < 0x50) {
    cycles = 2; // INC, DEC a word register
  } else if (op < 0x58) {
    cycles = 11 + PER_WORD; // PUSH
  } else if (op < 0x60) {
    cycles = 8 + PER_WORD; // POP
  } else if (op >= 0x70 && op < 0x80) {
    cycles = jump(16, 4);
  } else if (op >= 0x91 && op <= 0x97) {
    cycles = 3; // XCHG AX with a register
  } else if (op >= 0xB0 && op < 0xC0) {
    cycles = 4; // MOV a register, an immediate
  } else {
    switch (op) {
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
      cycles = by_form(field == 7 ? Form{4, 10, 1} : Form{4, 17, 2}, operand, word);
      break;
    case 0x84:
    case 0x85:
      cycles = by_form({3, 9, 1}, operand, word);
      break;
    case 0x86:
    case 0x87:
      cycles = by_form({4, 17, 2}, operand, word);
      break;
    case 0x88:
    case 0x89:
      cycles = by_form({2, 9, 1}, operand, word);
      break;
    case 0x8A:
    case 0x8B:
      cycles = by_form({2, 8, 1}, operand, word);
      break;
    case 0x8C:
      cycles = by_form({2, 9, 1}, operand, true);
      break;
    case 0x8D:
      cycles = 2 + operand.ea; // LEA
      break;
    case 0x8E:
      cycles = by_form({2, 8, 1}, operand, true);
      break;
    case 0x8F:
      cycles = by_form({8 + PER_WORD, 17, 2}, operand, true);
      break;
    case 0x90:
      cycles = 3;
      break;
    case 0x98:
      cycles = 2; // CBW
      break;
    case 0x99:
      cycles = 5; // CWD
      break;
    case 0x9A:
      cycles = 28 + 2 * PER_WORD; // CALL far
      break;
    case 0x9B:
      cycles = 3; // WAIT
      break;
    case 0x9C:
      cycles = 10 + PER_WORD; // PUSHF
      break;
    case 0x9D:
      cycles = 8 + PER_WORD; // POPF
      break;
    case 0x9E:
    case 0x9F:
      cycles = 4; // SAHF, LAHF
      break;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
      cycles = 10 + override_cycles + (word ? PER_WORD : 0);
      break;
    case 0xA4:
    case 0xA5:
      cycles = string(18, 17, 2); // MOVS
      break;
    case 0xA6:
    case 0xA7:
      cycles = string(22, 22, 2); // CMPS
      break;
    case 0xA8:
    case 0xA9:
      cycles = 4; // TEST the accumulator
      break;
    case 0xAA:
    case 0xAB:
      cycles = string(11, 10, 1); // STOS
      break;
    case 0xAC:
    case 0xAD:
      cycles = string(12, 13, 1); // LODS
      break;
    case 0xAE:
    case 0xAF:
      cycles = string(15, 15, 1); // SCAS
      break;
    case 0xC2:
      cycles = 12 + PER_WORD; // RET near, popping
      break;
    case 0xC3:
      cycles = 8 + PER_WORD; // RET near
      break;
    case 0xC4:
    case 0xC5:
      cycles = 16 + operand.ea + 2 * PER_WORD; // LES, LDS
      break;
    case 0xC6:
    case 0xC7:
      cycles = by_form({4, 10, 1}, operand, word);
      break;
    case 0xCA:
      cycles = 17 + 2 * PER_WORD; // RET far, popping
      break;
    case 0xCB:
      cycles = 18 + 2 * PER_WORD; // RET far
      break;
    case 0xCC:
      cycles = 52 + 5 * PER_WORD; // INT 3
      break;
    case 0xCD:
      cycles = 51 + 5 * PER_WORD; // INT: flags and return address pushed, the vector read
      break;
    case 0xCE:
      cycles = jump(53 + 5 * PER_WORD, 4); // INTO
      break;
    case 0xCF:
      cycles = 24 + 3 * PER_WORD; // IRET
      break;
    case 0xD0:
    case 0xD1:
      cycles = by_form({2, 15, 2}, operand, word);
      break;
    case 0xD2:
    case 0xD3: {
      const std::uint32_t shifts = 4 * (before.cx & 0xFF);
      cycles = by_form({8 + shifts, 20 + shifts, 2}, operand, word);
      break;
    }
    case 0xD4:
      cycles = 83; // AAM
      break;
    case 0xD5:
      cycles = 60; // AAD
      break;
    case 0xD7:
      cycles = 11 + override_cycles; // XLAT: a byte read
      break;
    case 0xE0:
      cycles = jump(19, 5); // LOOPNE
      break;
    case 0xE1:
      cycles = jump(18, 6); // LOOPE
      break;
    case 0xE2:
      cycles = jump(17, 5); // LOOP
      break;
    case 0xE3:
      cycles = jump(18, 6); // JCXZ
      break;
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
      cycles = 10 + (word ? PER_WORD : 0); // IN, OUT at a fixed port
      break;
    case 0xE8:
      cycles = 19 + PER_WORD; // CALL near
      break;
    case 0xE9:
    case 0xEA:
    case 0xEB:
      cycles = 15; // JMP
      break;
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
      cycles = 8 + (word ? PER_WORD : 0); // IN, OUT at DX
      break;
    case 0xF4:
    case 0xF5:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
      cycles = 2; // HLT, CMC, CLC, STC, CLI, STI, CLD, STD
      break;
    case 0xF6:
    case 0xF7: {
      // TEST, NOT, NEG, then MUL, IMUL, DIV, IDIV at their figures' tops.
      static constexpr Form BYTE_FORMS[8] = {{5, 11, 1},  {5, 11, 1},   {3, 16, 2},  {3, 16, 2},
                                             {77, 83, 1}, {98, 104, 1}, {90, 96, 1}, {112, 118, 1}};
      static constexpr Form WORD_FORMS[8] = {{5, 11, 1},    {5, 11, 1},    {3, 16, 2},
                                             {3, 16, 2},    {133, 139, 1}, {154, 160, 1},
                                             {162, 168, 1}, {184, 190, 1}};
      cycles = by_form(word ? WORD_FORMS[field] : BYTE_FORMS[field], operand, word);
      break;
    }
    case 0xFE:
      if (field > 1) {
        return std::nullopt;
      }
      cycles = by_form({3, 15, 2}, operand, false); // INC, DEC a byte
      break;
    case 0xFF:
      switch (field) {
      case 0:
      case 1:
        cycles = by_form({2, 15, 2}, operand, true); // INC, DEC
        break;
      case 2:
        cycles = operand.memory ? 21 + operand.ea + 2 * PER_WORD : 16 + PER_WORD; // CALL near
        break;
      case 3:
        if (!operand.memory) {
          return std::nullopt;
        }
        cycles = 37 + operand.ea + 4 * PER_WORD; // CALL far through memory
        break;
      case 4:
        cycles = operand.memory ? 18 + operand.ea + PER_WORD : 11; // JMP near
        break;
      case 5:
        if (!operand.memory) {
          return std::nullopt;
        }
        cycles = 24 + operand.ea + 2 * PER_WORD; // JMP far through memory
        break;
      case 6:
        cycles = operand.memory ? 16 + operand.ea + 2 * PER_WORD : 11 + PER_WORD; // PUSH
        break;
      default:
        return std::nullopt;
      }
      break;
    default:
      return std::nullopt; // not the 8088's, or no published figure
    }
  }
  // A segment override is counted in the effective address; before an
  // instruction with none it still takes its own two cycles.
  const bool uses_ea =
      operand.memory &&
      ((op < 0x40 && (op & 7) < 4) || (op >= 0x80 && op <= 0x8F) || (op >= 0xC4 && op <= 0xC7) ||
       (op >= 0xD0 && op <= 0xD3) || op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF);
  const bool counted = uses_ea || (op >= 0xA0 && op <= 0xA3) || op == 0xD7;
  if (override_cycles != 0 && !counted) {
    cycles += OVERRIDE;
  }
  return cycles + prefixes;
}
