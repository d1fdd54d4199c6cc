// SPDX-License-Identifier: MIT
#include "access_facts.h"

#include <algorithm>
#include <capstone/capstone.h>
#include <optional>
#include <span>
#include <string_view>

#include "cpu_state.h"

namespace {

using Parts = std::vector<RegisterPart>;

// Capstone's register as the parts the instruction touches: a byte half,
// both halves of a word, a whole register. None for IP and FLAGS, which
// the rules below give, and for what real mode has no part of.
Parts parts_of(unsigned reg) {
  using R = RegisterPart;
  switch (reg) {
  case X86_REG_AL:
    return {R::AL};
  case X86_REG_AH:
    return {R::AH};
  case X86_REG_AX:
  case X86_REG_EAX:
    return {R::AL, R::AH};
  case X86_REG_BL:
    return {R::BL};
  case X86_REG_BH:
    return {R::BH};
  case X86_REG_BX:
  case X86_REG_EBX:
    return {R::BL, R::BH};
  case X86_REG_CL:
    return {R::CL};
  case X86_REG_CH:
    return {R::CH};
  case X86_REG_CX:
  case X86_REG_ECX:
    return {R::CL, R::CH};
  case X86_REG_DL:
    return {R::DL};
  case X86_REG_DH:
    return {R::DH};
  case X86_REG_DX:
  case X86_REG_EDX:
    return {R::DL, R::DH};
  case X86_REG_SI:
  case X86_REG_ESI:
    return {R::SI};
  case X86_REG_DI:
  case X86_REG_EDI:
    return {R::DI};
  case X86_REG_BP:
  case X86_REG_EBP:
    return {R::BP};
  case X86_REG_SP:
  case X86_REG_ESP:
    return {R::SP};
  case X86_REG_CS:
    return {R::CS};
  case X86_REG_DS:
    return {R::DS};
  case X86_REG_ES:
    return {R::ES};
  case X86_REG_SS:
    return {R::SS};
  default:
    return {};
  }
}

// An operand's parts byte by byte: AL, AH for AX; SI, SI for SI.
std::array<RegisterPart, 2> byte_parts(const Parts& parts) {
  if (parts.empty()) {
    return {RegisterPart::IP, RegisterPart::IP};
  }
  return {parts.front(), parts.back()};
}

struct FlagBits {
  Flag flag;
  std::uint64_t test, modify, reset, set, undefined;
};

// Capstone's eflags bits, flag by flag.
constexpr std::array<FlagBits, 9> FLAG_BITS{{
    {Flag::CF, X86_EFLAGS_TEST_CF, X86_EFLAGS_MODIFY_CF, X86_EFLAGS_RESET_CF, X86_EFLAGS_SET_CF,
     X86_EFLAGS_UNDEFINED_CF},
    {Flag::PF, X86_EFLAGS_TEST_PF, X86_EFLAGS_MODIFY_PF, X86_EFLAGS_RESET_PF, X86_EFLAGS_SET_PF,
     X86_EFLAGS_UNDEFINED_PF},
    {Flag::AF, X86_EFLAGS_TEST_AF, X86_EFLAGS_MODIFY_AF, X86_EFLAGS_RESET_AF, X86_EFLAGS_SET_AF,
     X86_EFLAGS_UNDEFINED_AF},
    {Flag::ZF, X86_EFLAGS_TEST_ZF, X86_EFLAGS_MODIFY_ZF, X86_EFLAGS_RESET_ZF, X86_EFLAGS_SET_ZF,
     X86_EFLAGS_UNDEFINED_ZF},
    {Flag::SF, X86_EFLAGS_TEST_SF, X86_EFLAGS_MODIFY_SF, X86_EFLAGS_RESET_SF, X86_EFLAGS_SET_SF,
     X86_EFLAGS_UNDEFINED_SF},
    {Flag::TF, X86_EFLAGS_TEST_TF, X86_EFLAGS_MODIFY_TF, X86_EFLAGS_RESET_TF, 0, 0},
    {Flag::IF, X86_EFLAGS_TEST_IF, X86_EFLAGS_MODIFY_IF, X86_EFLAGS_RESET_IF, X86_EFLAGS_SET_IF, 0},
    {Flag::DF, X86_EFLAGS_TEST_DF, X86_EFLAGS_MODIFY_DF, X86_EFLAGS_RESET_DF, X86_EFLAGS_SET_DF, 0},
    {Flag::OF, X86_EFLAGS_TEST_OF, X86_EFLAGS_MODIFY_OF, X86_EFLAGS_RESET_OF, X86_EFLAGS_SET_OF,
     X86_EFLAGS_UNDEFINED_OF},
}};

constexpr std::array<Flag, 5> ARITHMETIC_FLAGS{Flag::CF, Flag::PF, Flag::AF, Flag::ZF, Flag::SF};

bool is_prefix(std::uint8_t byte) {
  return byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0x66 ||
         byte == 0x67 || byte == 0xF0 || byte == 0xF2 || byte == 0xF3;
}

// The opcode after any prefix, 0Fh 8xh given as the 7xh it extends.
unsigned opcode_of(const cs_insn& insn) {
  std::size_t at = 0;
  while (at < insn.size && is_prefix(insn.bytes[at])) {
    ++at;
  }
  if (at >= insn.size) {
    return 0;
  }
  unsigned opcode = insn.bytes[at];
  if (opcode == 0x0F && at + 1 < insn.size && (insn.bytes[at + 1] & 0xF0) == 0x80) {
    opcode = 0x70 | (insn.bytes[at + 1] & 0x0F);
  }
  return opcode;
}

// The flags a conditional jump or loop tests, by its opcode.
std::vector<Flag> flags_tested(unsigned opcode) {
  if (opcode == 0xE0 || opcode == 0xE1) {
    return {Flag::ZF}; // LOOPNZ, LOOPZ
  }
  if ((opcode & 0xF0) != 0x70) {
    return {}; // LOOP, JCXZ: CX alone
  }
  switch ((opcode >> 1) & 0x7) {
  case 0:
    return {Flag::OF};
  case 1:
    return {Flag::CF};
  case 2:
    return {Flag::ZF};
  case 3:
    return {Flag::CF, Flag::ZF};
  case 4:
    return {Flag::SF};
  case 5:
    return {Flag::PF};
  case 6:
    return {Flag::SF, Flag::OF};
  default:
    return {Flag::ZF, Flag::SF, Flag::OF};
  }
}

struct RuleName {
  std::string_view mnemonic;
  ValueRule rule;
};

constexpr std::array<RuleName, 57> RULES{{
    {"mov", ValueRule::Move},
    {"xchg", ValueRule::Exchange},
    {"add", ValueRule::Arithmetic},
    {"adc", ValueRule::Arithmetic},
    {"sub", ValueRule::Arithmetic},
    {"sbb", ValueRule::Arithmetic},
    {"cmp", ValueRule::Arithmetic},
    {"inc", ValueRule::Arithmetic},
    {"dec", ValueRule::Arithmetic},
    {"neg", ValueRule::Arithmetic},
    {"and", ValueRule::Logical},
    {"or", ValueRule::Logical},
    {"xor", ValueRule::Logical},
    {"test", ValueRule::Logical},
    {"not", ValueRule::Logical},
    {"push", ValueRule::Push},
    {"pop", ValueRule::Pop},
    {"pushf", ValueRule::Pushf},
    {"popf", ValueRule::Popf},
    {"call", ValueRule::Call},
    {"lcall", ValueRule::Call},
    {"ret", ValueRule::Return},
    {"retf", ValueRule::Return},
    {"lret", ValueRule::Return},
    {"jmp", ValueRule::Jump},
    {"ljmp", ValueRule::Jump},
    {"int", ValueRule::Interrupt},
    {"int3", ValueRule::Interrupt},
    {"into", ValueRule::Interrupt},
    {"iret", ValueRule::Iret},
    {"stosb", ValueRule::Store},
    {"stosw", ValueRule::Store},
    {"lodsb", ValueRule::Load},
    {"lodsw", ValueRule::Load},
    {"movsb", ValueRule::MoveString},
    {"movsw", ValueRule::MoveString},
    {"cmpsb", ValueRule::CompareString},
    {"cmpsw", ValueRule::CompareString},
    {"scasb", ValueRule::CompareString},
    {"scasw", ValueRule::CompareString},
    {"in", ValueRule::PortIn},
    {"out", ValueRule::Nothing},
    {"lahf", ValueRule::Lahf},
    {"sahf", ValueRule::Sahf},
    {"cbw", ValueRule::ConvertByte},
    {"cwde", ValueRule::ConvertByte},
    {"cwd", ValueRule::ConvertWord},
    {"cdq", ValueRule::ConvertWord},
    {"lea", ValueRule::Lea},
    {"lds", ValueRule::LoadFar},
    {"les", ValueRule::LoadFar},
    {"xlatb", ValueRule::Xlat},
    {"nop", ValueRule::Nothing},
    {"hlt", ValueRule::Nothing},
    {"wait", ValueRule::Nothing},
    {"outsb", ValueRule::Nothing},
    {"outsw", ValueRule::Nothing},
}};

// Capstone's mnemonic without a repeat prefix: "rep stosb" is "stosb".
std::string_view bare_mnemonic(std::string_view mnemonic) {
  const std::size_t space = mnemonic.rfind(' ');
  return space == std::string_view::npos ? mnemonic : mnemonic.substr(space + 1);
}

void add(std::vector<Location>& to, const Location& location) {
  if (std::ranges::find(to, location) == to.end()) {
    to.push_back(location);
  }
}
void add_parts(std::vector<Location>& to, const Parts& parts) {
  for (const RegisterPart part : parts) {
    add(to, register_location(part));
  }
}
void add_flags(std::vector<Location>& to, std::span<const Flag> flags) {
  for (const Flag flag : flags) {
    add(to, flag_location(flag));
  }
}

// A memory operand's segment as the CPU takes it: the one named, else SS
// for a BP or SP base, else DS.
unsigned segment_of(const x86_op_mem& mem) {
  if (mem.segment != X86_REG_INVALID) {
    return mem.segment;
  }
  return mem.base == X86_REG_BP || mem.base == X86_REG_SP ? X86_REG_SS : X86_REG_DS;
}

Parts word_or_byte(std::uint8_t size, RegisterPart low, RegisterPart high) {
  return size == 1 ? Parts{low} : Parts{low, high};
}

// What Capstone leaves out, by the rule: the stack, the string registers,
// the ports' DX, the flags a jump tests, the registers a far transfer loads.
void complete(InstructionAccess& access, const cs_insn& insn, std::uint8_t size) {
  using R = RegisterPart;
  AccessFacts& facts = access.facts;
  Operation& operation = access.operation;
  const std::string_view mnemonic = insn.mnemonic;
  const bool repeated = mnemonic.starts_with("rep");
  const bool indirect =
      !operation.operands.empty() && operation.operands[0].kind != OperandUse::Kind::Immediate;
  switch (operation.rule) {
  case ValueRule::Push:
  case ValueRule::Pop:
  case ValueRule::Pushf:
  case ValueRule::Popf:
  case ValueRule::Call:
  case ValueRule::Return:
  case ValueRule::Interrupt:
  case ValueRule::Iret:
    add_parts(facts.reads, {R::SP, R::SS});
    add_parts(facts.writes, {R::SP});
    break;
  default:
    break;
  }
  switch (operation.rule) {
  case ValueRule::Pushf:
  case ValueRule::Interrupt:
    add_flags(facts.reads, ALL_FLAGS);
    break;
  case ValueRule::Popf:
  case ValueRule::Iret:
    add_flags(facts.writes, ALL_FLAGS);
    break;
  default:
    break;
  }
  switch (operation.rule) {
  case ValueRule::Call:
  case ValueRule::Jump:
    if (indirect) {
      add(facts.writes, register_location(R::IP));
    }
    if (operation.far) {
      if (operation.rule == ValueRule::Call) {
        add(facts.reads, register_location(R::CS));
      }
      add(facts.writes, register_location(R::CS));
    }
    break;
  case ValueRule::Return:
    add(facts.writes, register_location(R::IP));
    if (operation.far) {
      add(facts.writes, register_location(R::CS));
    }
    break;
  case ValueRule::Interrupt:
    add(facts.reads, register_location(R::CS));
    add_parts(facts.writes, {R::CS, R::IP});
    add_flags(facts.writes, std::array{Flag::IF, Flag::TF});
    if (opcode_of(insn) == 0xCE) {
      add_flags(facts.reads, std::array{Flag::OF});
    }
    break;
  case ValueRule::Iret:
    add_parts(facts.writes, {R::CS, R::IP});
    break;
  case ValueRule::Conditional: {
    const unsigned opcode = opcode_of(insn);
    const std::vector<Flag> tested = flags_tested(opcode);
    add_flags(facts.reads, tested);
    if (opcode >= 0xE0 && opcode <= 0xE3) {
      add_parts(facts.reads, {R::CL, R::CH});
      if (opcode != 0xE3) {
        add_parts(facts.writes, {R::CL, R::CH});
      }
    }
    add(facts.writes, register_location(R::IP));
    break;
  }
  case ValueRule::Store:
  case ValueRule::Load:
  case ValueRule::MoveString:
  case ValueRule::CompareString:
    add_flags(facts.reads, std::array{Flag::DF});
    if (repeated) {
      add_parts(facts.reads, {R::CL, R::CH});
      add_parts(facts.writes, {R::CL, R::CH});
    }
    if (operation.rule == ValueRule::Store || mnemonic.find("scas") != std::string_view::npos) {
      add_parts(facts.reads, word_or_byte(size, R::AL, R::AH));
    }
    if (operation.rule == ValueRule::Load) {
      add_parts(facts.writes, word_or_byte(size, R::AL, R::AH));
    }
    if (operation.rule == ValueRule::CompareString) {
      add_flags(facts.writes,
                std::array{Flag::CF, Flag::PF, Flag::AF, Flag::ZF, Flag::SF, Flag::OF});
    }
    break;
  case ValueRule::PortIn:
  case ValueRule::Nothing:
    break;
  case ValueRule::Lahf:
    add_flags(facts.reads, ARITHMETIC_FLAGS);
    add_parts(facts.writes, {R::AH});
    break;
  case ValueRule::Sahf:
    add_parts(facts.reads, {R::AH});
    add_flags(facts.writes, ARITHMETIC_FLAGS);
    break;
  case ValueRule::Xlat:
    add_parts(facts.reads, {R::AL, R::BL, R::BH});
    add(facts.reads, register_location(R::DS));
    add_parts(facts.writes, {R::AL});
    break;
  case ValueRule::Arithmetic:
    if (mnemonic == "adc" || mnemonic == "sbb") {
      add_flags(facts.reads, std::array{Flag::CF});
    }
    break;
  default:
    break;
  }
  // DX:AX divided reads DX, which Capstone leaves out.
  if ((mnemonic == "div" || mnemonic == "idiv") && size == 2) {
    add_parts(facts.reads, {R::AL, R::AH, R::DL, R::DH});
  }
  if (mnemonic == "rcl" || mnemonic == "rcr" || mnemonic == "cmc") {
    add_flags(facts.reads, std::array{Flag::CF});
  }
}

} // namespace

InstructionAccess instruction_access(const cs_insn& insn) {
  InstructionAccess access;
  Operation& operation = access.operation;
  AccessFacts& facts = access.facts;
  const std::string_view bare = bare_mnemonic(insn.mnemonic);
  for (const RuleName& known : RULES) {
    if (known.mnemonic == bare) {
      operation.rule = known.rule;
    }
  }
  if (operation.rule == ValueRule::Generic &&
      ((bare.starts_with("j") && bare != "jmp") || bare.starts_with("loop"))) {
    operation.rule = ValueRule::Conditional;
  }
  operation.far = bare == "lcall" || bare == "ljmp" || bare == "retf" || bare == "lret";
  if (insn.detail == nullptr) {
    return access;
  }
  const cs_x86& x86 = insn.detail->x86;
  const unsigned opcode = opcode_of(insn);
  // 98h and 99h are CBW and CWD without an operand-size prefix, whatever
  // Capstone names them.
  if (opcode == 0x98 || opcode == 0x99) {
    operation.rule = opcode == 0x98 ? ValueRule::ConvertByte : ValueRule::ConvertWord;
  }
  std::uint8_t size = 0;
  std::size_t memory = 0;
  for (std::uint8_t i = 0; i < x86.op_count; ++i) {
    const cs_x86_op& op = x86.operands[i];
    OperandUse use;
    use.size = op.size;
    size = std::max(size, op.size);
    if (op.type == X86_OP_REG) {
      use.kind = OperandUse::Kind::Register;
      const Parts parts = parts_of(op.reg);
      use.parts = byte_parts(parts);
      if ((op.access & CS_AC_READ) != 0) {
        add_parts(facts.reads, parts);
      }
      if ((op.access & CS_AC_WRITE) != 0) {
        add_parts(facts.writes, parts);
      }
    } else if (op.type == X86_OP_IMM) {
      use.kind = OperandUse::Kind::Immediate;
      use.value = static_cast<std::uint16_t>(op.imm);
    } else if (op.type == X86_OP_MEM) {
      use.kind = OperandUse::Kind::Memory;
      use.value = static_cast<std::uint16_t>(op.mem.disp);
      const Parts segment = parts_of(segment_of(op.mem));
      const Parts base = parts_of(op.mem.base);
      const Parts index = parts_of(op.mem.index);
      // As instruction_facts counts them: LEA's and NOP's are not there,
      // nor one whose registers real mode has no part of.
      const bool counted = (op.mem.base == X86_REG_INVALID || !base.empty()) &&
                           (op.mem.index == X86_REG_INVALID || !index.empty()) && !segment.empty();
      if (operation.rule != ValueRule::Lea && bare != "nop" && counted) {
        use.memory = memory++;
        add_parts(facts.reads, segment);
        use.address = segment;
      }
      use.address.insert(use.address.end(), base.begin(), base.end());
      use.address.insert(use.address.end(), index.begin(), index.end());
      add_parts(facts.reads, base);
      add_parts(facts.reads, index);
    }
    operation.operands.push_back(use);
  }
  // The register operands as the rule uses them, where Capstone gives no
  // access (push ds, pop es).
  for (std::size_t i = 0; i < operation.operands.size(); ++i) {
    const OperandUse& use = operation.operands[i];
    if (use.kind != OperandUse::Kind::Register) {
      continue;
    }
    const Parts parts = parts_of(x86.operands[i].reg);
    const bool first = i == 0;
    switch (operation.rule) {
    case ValueRule::Move:
      add_parts(first ? facts.writes : facts.reads, parts);
      break;
    case ValueRule::Push:
      add_parts(facts.reads, parts);
      break;
    case ValueRule::Pop:
      add_parts(facts.writes, parts);
      break;
    default:
      break;
    }
  }
  if (operation.rule == ValueRule::Nothing && bare == "nop") {
    facts.reads.clear();
  }
  for (std::uint8_t i = 0; i < insn.detail->regs_read_count; ++i) {
    add_parts(facts.reads, parts_of(insn.detail->regs_read[i]));
  }
  for (std::uint8_t i = 0; i < insn.detail->regs_write_count; ++i) {
    add_parts(facts.writes, parts_of(insn.detail->regs_write[i]));
  }
  // CBW and CWD as the 8086 runs them, whatever Capstone's 32-bit names say.
  if (operation.rule == ValueRule::ConvertByte || operation.rule == ValueRule::ConvertWord) {
    const bool byte = operation.rule == ValueRule::ConvertByte;
    facts.reads = {register_location(byte ? RegisterPart::AL : RegisterPart::AH)};
    facts.writes = byte ? std::vector{register_location(RegisterPart::AH)}
                        : std::vector{register_location(RegisterPart::DL),
                                      register_location(RegisterPart::DH)};
  }
  if (operation.rule == ValueRule::LoadFar) {
    add(facts.writes, register_location(bare == "lds" ? RegisterPart::DS : RegisterPart::ES));
  }
  const std::uint64_t eflags = x86.eflags;
  for (const FlagBits& bits : FLAG_BITS) {
    if ((eflags & bits.test) != 0) {
      add(facts.reads, flag_location(bits.flag));
    }
    if ((eflags & (bits.modify | bits.reset | bits.set | bits.undefined)) != 0) {
      add(facts.writes, flag_location(bits.flag));
    }
    if ((eflags & (bits.reset | bits.set)) != 0) {
      operation.constant_flags.push_back({bits.flag, (eflags & bits.set) != 0});
    }
  }
  // xor r,r and sub r,r leave 0 whatever r held: a constant, not a value
  // made from r.
  if ((bare == "xor" || bare == "sub") && operation.operands.size() == 2 &&
      operation.operands[0].kind == OperandUse::Kind::Register &&
      operation.operands[1].kind == OperandUse::Kind::Register &&
      operation.operands[0].parts == operation.operands[1].parts) {
    operation.rule = ValueRule::Zero;
  }
  complete(access, insn, size);
  return access;
}

const char* register_part_name(RegisterPart part) {
  static constexpr std::array<const char*, 17> NAMES{"AL", "AH", "BL", "BH", "CL", "CH",
                                                     "DL", "DH", "SI", "DI", "BP", "SP",
                                                     "CS", "DS", "ES", "SS", "IP"};
  return NAMES[static_cast<std::size_t>(part)];
}

const char* flag_name(Flag flag) {
  static constexpr std::array<const char*, 9> NAMES{"CF", "PF", "AF", "ZF", "SF",
                                                    "TF", "IF", "DF", "OF"};
  return NAMES[static_cast<std::size_t>(flag)];
}

std::string location_name(const Location& location) {
  switch (location.kind) {
  case Location::Kind::Register:
    return register_part_name(static_cast<RegisterPart>(location.id));
  case Location::Kind::Flag:
    return flag_name(static_cast<Flag>(location.id));
  case Location::Kind::Memory:
    break;
  }
  return std::to_string(location.id);
}

Location register_location(RegisterPart part) {
  return {Location::Kind::Register, static_cast<std::uint32_t>(part)};
}
Location flag_location(Flag flag) {
  return {Location::Kind::Flag, static_cast<std::uint32_t>(flag)};
}
Location memory_location(std::uint32_t linear_address) {
  return {Location::Kind::Memory, linear_address};
}

std::uint16_t part_value(const CpuState& state, RegisterPart part) {
  using R = RegisterPart;
  switch (part) {
  case R::AL:
    return state.ax & 0xFF;
  case R::AH:
    return state.ax >> 8;
  case R::BL:
    return state.bx & 0xFF;
  case R::BH:
    return state.bx >> 8;
  case R::CL:
    return state.cx & 0xFF;
  case R::CH:
    return state.cx >> 8;
  case R::DL:
    return state.dx & 0xFF;
  case R::DH:
    return state.dx >> 8;
  case R::SI:
    return state.si;
  case R::DI:
    return state.di;
  case R::BP:
    return state.bp;
  case R::SP:
    return state.sp;
  case R::CS:
    return state.cs;
  case R::DS:
    return state.ds;
  case R::ES:
    return state.es;
  case R::SS:
    return state.ss;
  case R::IP:
    break;
  }
  return state.ip;
}

std::uint16_t flag_bit(Flag flag) {
  static constexpr std::array<std::uint16_t, 9> BITS{0x0001, 0x0004, 0x0010, 0x0040, 0x0080,
                                                     0x0100, 0x0200, 0x0400, 0x0800};
  return BITS[static_cast<std::size_t>(flag)];
}

bool flag_value(std::uint16_t flags, Flag flag) {
  return (flags & flag_bit(flag)) != 0;
}
