// SPDX-License-Identifier: MIT
#include "processor_model.h"

#include "hex_text.h"

namespace {

constexpr std::uint16_t FLAGS_HIGH_NIBBLE = 0xF000;
constexpr std::uint32_t IOPL_AND_NT = 0x7000;
constexpr std::uint16_t PROTECTION_ENABLE = 0x0001;

bool is_8086_prefix(std::uint8_t byte) {
  // ES, CS, SS, DS, LOCK, REPNE, REP.
  return byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0xF0 ||
         byte == 0xF2 || byte == 0xF3;
}

bool is_386_prefix(std::uint8_t byte) {
  // FS, GS, operand size, address size.
  return byte >= 0x64 && byte <= 0x67;
}

// Opcodes the 80186 added: PUSHA, POPA, BOUND, PUSH and IMUL with an
// immediate, INS and OUTS, shifts by an immediate, ENTER, LEAVE.
bool is_80186_opcode(std::uint8_t opcode) {
  return (opcode >= 0x60 && opcode <= 0x62) || (opcode >= 0x68 && opcode <= 0x6F) ||
         opcode == 0xC0 || opcode == 0xC1 || opcode == 0xC8 || opcode == 0xC9;
}

// The 80286's two-byte opcodes: its protection instructions, LOADALL, CLTS.
bool is_80286_two_byte_opcode(std::uint8_t second) {
  return second <= 0x03 || second == 0x05 || second == 0x06;
}

std::string byte_text(std::uint8_t byte) {
  return hex(byte);
}

} // namespace

Instruction decode(Processor processor, std::span<const std::uint8_t> bytes) {
  Instruction instruction;
  const bool before_386 = processor == Processor::I8086 || processor == Processor::I80286;
  std::size_t at = 0;
  while (at < bytes.size() && (is_8086_prefix(bytes[at]) || is_386_prefix(bytes[at]))) {
    if (before_386 && is_386_prefix(bytes[at])) {
      instruction.lacking = "prefix " + byte_text(bytes[at]);
      return instruction;
    }
    ++at;
  }
  if (at >= bytes.size()) {
    instruction.lacking = "an instruction cut short";
    return instruction;
  }
  const std::uint8_t opcode = bytes[at];
  if (processor == Processor::I8086 && (opcode == 0x0F || is_80186_opcode(opcode))) {
    instruction.lacking = "opcode " + byte_text(opcode);
    return instruction;
  }
  if (opcode == 0x9C) {
    instruction.after = Adjustment::PushedFlags;
  } else if (opcode == 0x9D) {
    instruction.after = Adjustment::PoppedFlags;
  } else if (opcode == 0x0F && at + 1 < bytes.size()) {
    const std::uint8_t second = bytes[at + 1];
    if (processor == Processor::I80286 && !is_80286_two_byte_opcode(second)) {
      instruction.lacking = "opcode 0Fh " + byte_text(second);
      return instruction;
    }
    // SMSW is 0Fh 01h with 4 in the ModRM byte's middle field.
    if (second == 0x01 && at + 2 < bytes.size() && (bytes[at + 2] >> 3 & 7) == 4) {
      const std::uint8_t modrm = bytes[at + 2];
      if (modrm >> 6 != 3 && processor == Processor::I80386Virtual8086) {
        instruction.lacking = "SMSW to memory, which this model does not follow";
        return instruction;
      }
      instruction.after = Adjustment::StoredMachineStatus;
      instruction.machine_status_register = modrm & 7;
    }
  }
  return instruction;
}

std::uint16_t flags_as_pushed(Processor processor, std::uint16_t flags) {
  switch (processor) {
  case Processor::I8086:
    return flags | FLAGS_HIGH_NIBBLE;
  case Processor::I80286:
  case Processor::I80386Virtual8086:
    return flags & ~FLAGS_HIGH_NIBBLE;
  case Processor::I80386:
    break;
  }
  return flags;
}

std::uint32_t flags_after_pop(Processor processor, std::uint32_t eflags) {
  return processor == Processor::I80386Virtual8086 ? eflags & ~IOPL_AND_NT : eflags;
}

std::uint16_t machine_status_as_stored(Processor processor, std::uint16_t msw) {
  return processor == Processor::I80386Virtual8086 ? msw | PROTECTION_ENABLE : msw;
}

namespace {

const ProcessorNames& names_of(Processor processor) {
  for (const ProcessorNames& names : PROCESSORS) {
    if (names.processor == processor) {
      return names;
    }
  }
  return PROCESSORS.front();
}

} // namespace

std::string processor_name(Processor processor) {
  return names_of(processor).name;
}

std::string processor_option_name(Processor processor) {
  return names_of(processor).option;
}
