// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "provenance.h"

struct cs_insn;

// How the values an instruction writes follow from what it reads. Generic:
// every value it reads feeds every location it writes; the others say more
// where that would mislead a reader (a mov's AL comes from its source alone).
enum class ValueRule : std::uint8_t {
  Generic,
  Move,       // destination byte i from source byte i
  Exchange,   // each operand from the other
  Zero,       // xor r,r and sub r,r: every location written is a constant
  Arithmetic, // add, sub, cmp...: result byte i from operand bytes 0 to i
  Logical,    // and, or, xor, test, not: result byte i from operand bytes i
  Push,
  Pop,
  Pushf,
  Popf,
  Call,
  Return,
  Jump,
  Conditional, // a conditional jump, a loop, jcxz: IP from what it tests
  Interrupt,   // the CPU's entry: the frame, CS:IP from the vector
  Iret,
  Store,         // stos: each element from AL or AX
  Load,          // lods
  MoveString,    // movs: each destination byte from its source byte
  CompareString, // cmps, scas
  PortIn,
  Lahf,
  Sahf,
  ConvertByte, // cbw: AH from AL
  ConvertWord, // cwd: DX from AH
  Lea,
  LoadFar, // lds, les
  Xlat,
  Nothing, // nop, out, hlt: no location written
};

// One of Capstone's explicit operands as a step's derivations use it.
struct OperandUse {
  enum class Kind : std::uint8_t { Register, Memory, Immediate };
  Kind kind = Kind::Register;
  std::uint8_t size = 0; // bytes
  // A register's parts byte by byte: AL, AH for AX; SI, SI for SI.
  std::array<RegisterPart, 2> parts{};
  // A memory operand's index into InstructionFacts::memory (none past its
  // end), and the parts that make its address: segment, base, index.
  std::size_t memory = SIZE_MAX;
  std::vector<RegisterPart> address;
  std::uint16_t value = 0; // an immediate's, a memory operand's displacement
};

// A flag an instruction sets to a constant whatever it reads (and's CF).
struct FlagConstant {
  Flag flag;
  bool set;
};

// What the derivations need of an instruction beyond its access facts.
struct Operation {
  ValueRule rule = ValueRule::Generic;
  std::vector<OperandUse> operands;
  std::vector<FlagConstant> constant_flags;
  bool far = false; // a far call, jump or return
};

// Read from Capstone's detail (CS_OPT_DETAIL on), completed where it
// leaves implicit operands out. Registers AX to DX as the byte halves the
// instruction uses; memory is each step's own.
struct InstructionAccess {
  AccessFacts facts;
  Operation operation;
};
InstructionAccess instruction_access(const cs_insn& insn);

// The recording's names: "AL", "SI", "IP", "ZF".
const char* register_part_name(RegisterPart part);
const char* flag_name(Flag flag);
// A register or flag location's name; a memory byte's address in decimal.
std::string location_name(const Location& location);

// The location of a register part, a flag, a byte of memory.
Location register_location(RegisterPart part);
Location flag_location(Flag flag);
Location memory_location(std::uint32_t linear_address);

// A register part's and a flag's value in a CPU state.
struct CpuState;
std::uint16_t part_value(const CpuState& state, RegisterPart part);
bool flag_value(std::uint16_t flags, Flag flag);
inline constexpr std::array<Flag, 9> ALL_FLAGS{Flag::CF, Flag::PF, Flag::AF, Flag::ZF, Flag::SF,
                                               Flag::TF, Flag::IF, Flag::DF, Flag::OF};
// FLAGS' bit for a flag.
std::uint16_t flag_bit(Flag flag);
