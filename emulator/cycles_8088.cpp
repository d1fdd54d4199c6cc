// SPDX-License-Identifier: MIT
#include "cycles_8088.h"

namespace {

constexpr std::uint32_t PER_WORD = 4; // the 8088 moves a word in two bus cycles of four clocks
constexpr std::uint32_t OVERRIDE = 2;
constexpr std::uint32_t LOCK = 2;
constexpr std::uint32_t REPEAT_SETUP = 9;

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

CycleParts by_form(const Form& form, const Operand& operand, bool word) {
  if (!operand.memory) {
    return {.base = form.reg};
  }
  return {.base = form.mem, .ea = operand.ea, .bus = word ? form.transfers * PER_WORD : 0};
}

// An instruction on memory whose form the table gives as base + EA and a
// fixed number of words moved.
CycleParts on_memory(std::uint32_t base, const Operand& operand, std::uint32_t words) {
  return {.base = base, .ea = operand.ea, .bus = words * PER_WORD};
}

CycleParts moving(std::uint32_t base, std::uint32_t words) {
  return {.base = base, .bus = words * PER_WORD};
}

std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}

struct Prefixes {
  std::size_t length = 0; // where the opcode is
  bool repeat = false;
  std::uint32_t override_cycles = 0;
  std::uint32_t lock_cycles = 0;
};

Prefixes read_prefixes(std::span<const std::uint8_t> bytes) {
  Prefixes p;
  for (; p.length < bytes.size(); ++p.length) {
    const std::uint8_t b = bytes[p.length];
    if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
      p.override_cycles = OVERRIDE;
    } else if (b == 0xF2 || b == 0xF3) {
      p.repeat = true;
    } else if (b == 0xF0) {
      p.lock_cycles += LOCK;
    } else {
      break;
    }
  }
  return p;
}

bool is_string(std::uint8_t op) {
  return op >= 0xA4 && op <= 0xAF && op != 0xA8 && op != 0xA9;
}

} // namespace

bool leaves_repeat_unfinished(std::span<const std::uint8_t> bytes, const CpuState& before,
                              const CpuState& after) {
  const Prefixes p = read_prefixes(bytes);
  return p.repeat && p.length < bytes.size() && is_string(bytes[p.length]) &&
         linear(after.cs, after.ip) == linear(before.cs, before.ip);
}

std::optional<CycleParts> cycle_parts_8088(std::span<const std::uint8_t> bytes,
                                           const CpuState& before, const CpuState& after,
                                           bool repeating) {
  const Prefixes prefixes = read_prefixes(bytes);
  const std::size_t at = prefixes.length;
  if (at >= bytes.size()) {
    return std::nullopt;
  }
  const std::uint8_t op = bytes[at];
  const std::uint8_t modrm = at + 1 < bytes.size() ? bytes[at + 1] : 0;
  const int field = (modrm >> 3) & 7;
  const Operand operand{(modrm >> 6) != 3, effective_address(modrm) + prefixes.override_cycles};
  const bool word = (op & 1) != 0;
  const std::uint32_t fall_through =
      linear(before.cs, static_cast<std::uint16_t>(before.ip + bytes.size()));
  const bool taken = linear(after.cs, after.ip) != fall_through;
  const std::uint32_t count = static_cast<std::uint16_t>(before.cx - after.cx);
  // A string instruction alone: its figure. Repeated: the set-up on the
  // step that starts it (the table's 9, nothing more where CX is 0), and
  // for each repetition its figure and the words it moved.
  auto string = [&](std::uint32_t once, std::uint32_t per_repeat, std::uint32_t transfers) {
    const std::uint32_t words = word ? transfers * PER_WORD : 0;
    if (!prefixes.repeat) {
      return CycleParts{.base = once, .bus = words};
    }
    return CycleParts{
        .bus = count * words, .setup = repeating ? 0 : REPEAT_SETUP, .repeats = count * per_repeat};
  };
  // A jump's figure as not taken, and what taking it adds.
  auto jump = [&](std::uint32_t if_taken, std::uint32_t if_not) {
    return CycleParts{.base = if_not, .jump = taken ? if_taken - if_not : 0};
  };

  CycleParts parts;
  if (op < 0x40 && (op & 7) < 6) {
    // ADD, OR, ADC, SBB, AND, SUB, XOR, CMP: CMP only reads its memory.
    const bool compare = (op & 0x38) == 0x38;
    switch (op & 7) {
    case 0:
    case 1:
      parts = by_form(compare ? Form{3, 9, 1} : Form{3, 16, 2}, operand, word);
      break;
    case 2:
    case 3:
      parts = by_form({3, 9, 1}, operand, word);
      break;
    default:
      parts = {.base = 4};
      break;
    }
  } else if (op < 0x40) {
    switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
      parts = moving(10, 1); // PUSH segment
      break;
    case 0x07:
    case 0x17:
    case 0x1F:
      parts = moving(8, 1); // POP segment
      break;
    case 0x27:
    case 0x2F:
    case 0x37:
    case 0x3F:
      parts = {.base = 4}; // DAA, DAS, AAA, AAS
      break;
    default:
      return std::nullopt;
    }
  } else if (op < 0x50) {
    parts = {.base = 2}; // INC, DEC a word register
  } else if (op < 0x58) {
    parts = moving(11, 1); // PUSH
  } else if (op < 0x60) {
    parts = moving(8, 1); // POP
  } else if (op >= 0x70 && op < 0x80) {
    parts = jump(16, 4);
  } else if (op >= 0x91 && op <= 0x97) {
    parts = {.base = 3}; // XCHG AX with a register
  } else if (op >= 0xB0 && op < 0xC0) {
    parts = {.base = 4}; // MOV a register, an immediate
  } else {
    switch (op) {
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
      parts = by_form(field == 7 ? Form{4, 10, 1} : Form{4, 17, 2}, operand, word);
      break;
    case 0x84:
    case 0x85:
      parts = by_form({3, 9, 1}, operand, word);
      break;
    case 0x86:
    case 0x87:
      parts = by_form({4, 17, 2}, operand, word);
      break;
    case 0x88:
    case 0x89:
      parts = by_form({2, 9, 1}, operand, word);
      break;
    case 0x8A:
    case 0x8B:
      parts = by_form({2, 8, 1}, operand, word);
      break;
    case 0x8C:
      parts = by_form({2, 9, 1}, operand, true);
      break;
    case 0x8D:
      parts = {.base = 2, .ea = operand.ea}; // LEA
      break;
    case 0x8E:
      parts = by_form({2, 8, 1}, operand, true);
      break;
    case 0x8F:
      parts = operand.memory ? on_memory(17, operand, 2) : moving(8, 1);
      break;
    case 0x90:
      parts = {.base = 3};
      break;
    case 0x98:
      parts = {.base = 2}; // CBW
      break;
    case 0x99:
      parts = {.base = 5}; // CWD
      break;
    case 0x9A:
      parts = moving(28, 2); // CALL far
      break;
    case 0x9B:
      parts = {.base = 3}; // WAIT
      break;
    case 0x9C:
      parts = moving(10, 1); // PUSHF
      break;
    case 0x9D:
      parts = moving(8, 1); // POPF
      break;
    case 0x9E:
    case 0x9F:
      parts = {.base = 4}; // SAHF, LAHF
      break;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
      parts = moving(10, word ? 1 : 0); // MOV the accumulator and memory
      break;
    case 0xA4:
    case 0xA5:
      parts = string(18, 17, 2); // MOVS
      break;
    case 0xA6:
    case 0xA7:
      parts = string(22, 22, 2); // CMPS
      break;
    case 0xA8:
    case 0xA9:
      parts = {.base = 4}; // TEST the accumulator
      break;
    case 0xAA:
    case 0xAB:
      parts = string(11, 10, 1); // STOS
      break;
    case 0xAC:
    case 0xAD:
      parts = string(12, 13, 1); // LODS
      break;
    case 0xAE:
    case 0xAF:
      parts = string(15, 15, 1); // SCAS
      break;
    case 0xC2:
      parts = moving(12, 1); // RET near, popping
      break;
    case 0xC3:
      parts = moving(8, 1); // RET near
      break;
    case 0xC4:
    case 0xC5:
      parts = on_memory(16, operand, 2); // LES, LDS
      break;
    case 0xC6:
    case 0xC7:
      parts = by_form({4, 10, 1}, operand, word);
      break;
    case 0xCA:
      parts = moving(17, 2); // RET far, popping
      break;
    case 0xCB:
      parts = moving(18, 2); // RET far
      break;
    case 0xCC:
      parts = moving(52, 5); // INT 3
      break;
    case 0xCD:
      parts = moving(51, 5); // INT: flags and return address pushed, the vector read
      break;
    case 0xCE:
      // INTO: 4 on, 53 and INT's five words where it interrupts.
      parts = {.base = 4, .bus = taken ? 5 * PER_WORD : 0, .jump = taken ? 53U - 4U : 0U};
      break;
    case 0xCF:
      parts = moving(24, 3); // IRET
      break;
    case 0xD0:
    case 0xD1:
      parts = by_form({2, 15, 2}, operand, word);
      break;
    case 0xD2:
    case 0xD3: {
      const std::uint32_t shifts = 4 * (before.cx & 0xFF);
      parts = by_form({8 + shifts, 20 + shifts, 2}, operand, word);
      break;
    }
    case 0xD4:
      parts = {.base = 83}; // AAM
      break;
    case 0xD5:
      parts = {.base = 60}; // AAD
      break;
    case 0xD7:
      parts = {.base = 11}; // XLAT: a byte read
      break;
    case 0xE0:
      parts = jump(19, 5); // LOOPNE
      break;
    case 0xE1:
      parts = jump(18, 6); // LOOPE
      break;
    case 0xE2:
      parts = jump(17, 5); // LOOP
      break;
    case 0xE3:
      parts = jump(18, 6); // JCXZ
      break;
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
      parts = moving(10, word ? 1 : 0); // IN, OUT at a fixed port
      break;
    case 0xE8:
      parts = moving(19, 1); // CALL near
      break;
    case 0xE9:
    case 0xEA:
    case 0xEB:
      parts = {.base = 15}; // JMP
      break;
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
      parts = moving(8, word ? 1 : 0); // IN, OUT at DX
      break;
    case 0xF4:
    case 0xF5:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
      parts = {.base = 2}; // HLT, CMC, CLC, STC, CLI, STI, CLD, STD
      break;
    case 0xF6:
    case 0xF7: {
      // TEST, NOT, NEG, then MUL, IMUL, DIV, IDIV at their figures' tops.
      static constexpr Form BYTE_FORMS[8] = {{5, 11, 1},  {5, 11, 1},   {3, 16, 2},  {3, 16, 2},
                                             {77, 83, 1}, {98, 104, 1}, {90, 96, 1}, {112, 118, 1}};
      static constexpr Form WORD_FORMS[8] = {{5, 11, 1},    {5, 11, 1},    {3, 16, 2},
                                             {3, 16, 2},    {133, 139, 1}, {154, 160, 1},
                                             {162, 168, 1}, {184, 190, 1}};
      parts = by_form(word ? WORD_FORMS[field] : BYTE_FORMS[field], operand, word);
      break;
    }
    case 0xFE:
      if (field > 1) {
        return std::nullopt;
      }
      parts = by_form({3, 15, 2}, operand, false); // INC, DEC a byte
      break;
    case 0xFF:
      switch (field) {
      case 0:
      case 1:
        parts = by_form({2, 15, 2}, operand, true); // INC, DEC
        break;
      case 2:
        parts = operand.memory ? on_memory(21, operand, 2) : moving(16, 1); // CALL near
        break;
      case 3:
        if (!operand.memory) {
          return std::nullopt;
        }
        parts = on_memory(37, operand, 4); // CALL far through memory
        break;
      case 4:
        parts = operand.memory ? on_memory(18, operand, 1) : CycleParts{.base = 11}; // JMP near
        break;
      case 5:
        if (!operand.memory) {
          return std::nullopt;
        }
        parts = on_memory(24, operand, 2); // JMP far through memory
        break;
      case 6:
        parts = operand.memory ? on_memory(16, operand, 2) : moving(11, 1); // PUSH
        break;
      default:
        return std::nullopt;
      }
      break;
    default:
      return std::nullopt; // not the 8088's, or no published figure
    }
  }
  // A repetition after the first decodes no prefix again.
  if (repeating && prefixes.repeat && is_string(op)) {
    return parts;
  }
  // A segment override is counted in the effective address; before an
  // instruction with none it still takes its own two cycles.
  const bool uses_ea =
      operand.memory &&
      ((op < 0x40 && (op & 7) < 4) || (op >= 0x80 && op <= 0x8F) || (op >= 0xC4 && op <= 0xC7) ||
       (op >= 0xD0 && op <= 0xD3) || op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF);
  parts.prefix = (uses_ea ? 0 : prefixes.override_cycles) + prefixes.lock_cycles;
  return parts;
}
