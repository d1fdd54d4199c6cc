// SPDX-License-Identifier: MIT
#include "instruction_kind.h"

#include <array>

namespace {

struct MnemonicKind {
  std::string_view mnemonic;
  Flow flow;
  unsigned pushes;
  unsigned pops;
  bool far = false;
};

// Capstone's names. The conditional jumps are the j-mnemonics but jmp, and
// the loops, which jump on CX.
constexpr std::array<MnemonicKind, 18> KINDS{{
    {"push", Flow::None, 1, 0},
    {"pushf", Flow::None, 1, 0},
    {"pusha", Flow::None, 8, 0},
    {"pop", Flow::None, 0, 1},
    {"popf", Flow::None, 0, 1},
    {"popa", Flow::None, 0, 8},
    {"call", Flow::Call, 1, 0},
    {"lcall", Flow::Call, 2, 0, true},
    {"ret", Flow::Ret, 0, 1},
    {"retf", Flow::Ret, 0, 2, true},
    {"lret", Flow::Ret, 0, 2, true},
    {"jmp", Flow::Jmp, 0, 0},
    {"ljmp", Flow::Jmp, 0, 0, true},
    {"int", Flow::Int, 0, 0},
    {"int3", Flow::Int, 0, 0},
    {"into", Flow::Int, 0, 0},
    {"iret", Flow::Iret, 0, 3, true},
    {"iretd", Flow::Iret, 0, 6, true},
}};

constexpr std::uint8_t INT_IMMEDIATE = 0xCD;
constexpr std::uint8_t INT_3 = 0xCC;
constexpr std::uint8_t INT_ON_OVERFLOW = 0xCE;

// IN and OUT, by their opcode after any prefix: E4-E7 hold the port in their second byte, EC-EF
// take it from DX, as INS and OUTS (6C-6F) do.
void read_port(InstructionKind& kind, std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  // Prefixes: operand size, segment, rep.
  while (at < bytes.size() &&
         (bytes[at] == 0x66 || bytes[at] == 0x67 || bytes[at] == 0xF2 || bytes[at] == 0xF3 ||
          bytes[at] == 0x26 || bytes[at] == 0x2E || bytes[at] == 0x36 || bytes[at] == 0x3E)) {
    ++at;
  }
  if (at >= bytes.size()) {
    return;
  }
  const std::uint8_t opcode = bytes[at];
  if (opcode >= 0xE4 && opcode <= 0xE7 && at + 1 < bytes.size()) {
    kind.fixed_port = bytes[at + 1];
  } else if ((opcode >= 0xEC && opcode <= 0xEF) || (opcode >= 0x6C && opcode <= 0x6F)) {
    kind.port_from_dx = true;
  }
}

} // namespace

InstructionKind kind_of(std::string_view mnemonic, std::span<const std::uint8_t> bytes) {
  InstructionKind kind;
  for (const MnemonicKind& known : KINDS) {
    if (known.mnemonic == mnemonic) {
      kind.flow = known.flow;
      kind.pushes = known.pushes;
      kind.pops = known.pops;
      kind.far = known.far;
    }
  }
  if (kind.flow == Flow::None &&
      ((mnemonic.starts_with("j") && mnemonic != "jmp") || mnemonic.starts_with("loop"))) {
    kind.flow = Flow::Jcc;
  }
  if (kind.flow == Flow::Int && !bytes.empty()) {
    if (bytes[0] == INT_IMMEDIATE && bytes.size() == 2) {
      kind.interrupt = bytes[1];
    } else if (bytes[0] == INT_3) {
      kind.interrupt = 3;
    } else if (bytes[0] == INT_ON_OVERFLOW) {
      kind.interrupt = 4;
    }
  }
  read_port(kind, bytes);
  return kind;
}

const char* flow_name(Flow flow) {
  switch (flow) {
  case Flow::Call:
    return "call";
  case Flow::Ret:
    return "ret";
  case Flow::Jmp:
    return "jmp";
  case Flow::Jcc:
    return "jcc";
  case Flow::Int:
    return "int";
  case Flow::Iret:
    return "iret";
  case Flow::None:
    break;
  }
  return "none";
}
