// SPDX-License-Identifier: MIT
// What the recording says an instruction is and what each step of it did:
// its kind by a table of encodings, a conditional jump's choice by the
// flags, and every step of the run held to what it did, on each processor
// and BIOS.
#include <gtest/gtest.h>

#include "program_code.h"
#include "recorded_fixture.h"
#include "step_facts_check.h"
#include "trace_json.h"

namespace {

struct KindCase {
  const char* name;
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
  const char* mnemonic;
  std::vector<std::uint8_t> bytes;
  Flow flow;
  unsigned pushes;
  unsigned pops;
  std::optional<std::uint8_t> interrupt;
  std::optional<std::uint8_t> fixed_port;
  bool port_from_dx;
};

class KindOfInstruction : public testing::TestWithParam<KindCase> {};

TEST_P(KindOfInstruction, IsItsFlowStackIntAndPort) {
  const KindCase& c = GetParam();
  const InstructionKind kind = kind_of(c.mnemonic, c.bytes);
  EXPECT_EQ(flow_name(kind.flow), std::string(flow_name(c.flow)));
  EXPECT_EQ(kind.pushes, c.pushes);
  EXPECT_EQ(kind.pops, c.pops);
  EXPECT_EQ(kind.interrupt, c.interrupt);
  EXPECT_EQ(kind.fixed_port, c.fixed_port);
  EXPECT_EQ(kind.port_from_dx, c.port_from_dx);
  // The far ones, which load CS, are named so here, and IRET.
  EXPECT_EQ(kind.far, c.flow == Flow::Iret || std::string(c.name).starts_with("Far"));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, KindOfInstruction,
    testing::Values(
        KindCase{"Mov", "mov", {0xB8, 0x5B, 0x00}, Flow::None, 0, 0, {}, {}, false},
        KindCase{"Push", "push", {0x50}, Flow::None, 1, 0, {}, {}, false},
        KindCase{"Popf", "popf", {0x9D}, Flow::None, 0, 1, {}, {}, false},
        KindCase{"NearCall", "call", {0xE8, 0x55, 0x00}, Flow::Call, 1, 0, {}, {}, false},
        KindCase{"FarCall", "lcall", {0x9A, 0, 0, 0, 0}, Flow::Call, 2, 0, {}, {}, false},
        KindCase{"NearRet", "ret", {0xC3}, Flow::Ret, 0, 1, {}, {}, false},
        KindCase{"FarRet", "retf", {0xCB}, Flow::Ret, 0, 2, {}, {}, false},
        KindCase{"FarJmp", "ljmp", {0xEA, 0, 0, 0, 0}, Flow::Jmp, 0, 0, {}, {}, false},
        KindCase{"Jmp", "jmp", {0xEB, 0x02}, Flow::Jmp, 0, 0, {}, {}, false},
        KindCase{"Je", "je", {0x74, 0x02}, Flow::Jcc, 0, 0, {}, {}, false},
        KindCase{"Loop", "loop", {0xE2, 0xFE}, Flow::Jcc, 0, 0, {}, {}, false},
        KindCase{"Loopne", "loopne", {0xE0, 0xFE}, Flow::Jcc, 0, 0, {}, {}, false},
        KindCase{"Jcxz", "jcxz", {0xE3, 0x02}, Flow::Jcc, 0, 0, {}, {}, false},
        KindCase{"Int10h", "int", {0xCD, 0x10}, Flow::Int, 0, 0, 0x10, {}, false},
        KindCase{"Int3", "int3", {0xCC}, Flow::Int, 0, 0, 3, {}, false},
        KindCase{"Into", "into", {0xCE}, Flow::Int, 0, 0, 4, {}, false},
        KindCase{"Iret", "iret", {0xCF}, Flow::Iret, 0, 3, {}, {}, false},
        KindCase{"InFixed", "in", {0xE4, 0x60}, Flow::None, 0, 0, {}, 0x60, false},
        KindCase{"OutFixedWord", "out", {0xE7, 0x43}, Flow::None, 0, 0, {}, 0x43, false},
        KindCase{"InByDx", "in", {0xEC}, Flow::None, 0, 0, {}, {}, true},
        KindCase{"OutByDx32", "out", {0x66, 0xEF}, Flow::None, 0, 0, {}, {}, true},
        KindCase{"RepOutsb", "rep outsb", {0xF3, 0x6E}, Flow::None, 0, 0, {}, {}, true},
        KindCase{"Inc", "inc", {0x40}, Flow::None, 0, 0, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr std::uint16_t CARRY = 0x001;
constexpr std::uint16_t ZERO = 0x040;
constexpr std::uint16_t SIGN = 0x080;
constexpr std::uint16_t OVER = 0x800;

struct JumpCase {
  const char* name;
  friend void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }
  const char* mnemonic;
  std::vector<std::uint8_t> bytes;
  std::uint16_t flags;
  std::uint16_t cx;
  bool taken;
};

class ConditionalJump : public testing::TestWithParam<JumpCase> {};

// Taken as the CPU decides it: by the flags and CX it runs with, whatever
// the registers after it show.
TEST_P(ConditionalJump, IsTakenAsItsConditionHolds) {
  const JumpCase& c = GetParam();
  InstructionFacts facts;
  facts.kind = kind_of(c.mnemonic, c.bytes);
  CpuState before{};
  before.flags = c.flags;
  before.cx = c.cx;
  const StepFacts step = step_facts(facts, c.bytes, before, before);
  ASSERT_TRUE(step.taken.has_value());
  EXPECT_EQ(*step.taken, c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionalJump,
    testing::Values(JumpCase{"JzOnZero", "je", {0x74, 2}, ZERO, 0, true},
                    JumpCase{"JzOnNonZero", "je", {0x74, 2}, 0, 0, false},
                    JumpCase{"JnzOnZero", "jne", {0x75, 2}, ZERO, 0, false},
                    JumpCase{"JbeOnCarry", "jbe", {0x76, 2}, CARRY, 0, true},
                    JumpCase{"JaOnCarry", "ja", {0x77, 2}, CARRY, 0, false},
                    JumpCase{"JlOnSignNotOverflow", "jl", {0x7C, 2}, SIGN, 0, true},
                    JumpCase{"JlOnSignAndOverflow", "jl", {0x7C, 2}, SIGN | OVER, 0, false},
                    JumpCase{"JgOnNothing", "jg", {0x7F, 2}, 0, 0, true},
                    JumpCase{"NearJbOn386", "jb", {0x0F, 0x82, 0, 0}, CARRY, 0, true},
                    JumpCase{"LoopOnLastCount", "loop", {0xE2, 0xFE}, 0, 1, false},
                    JumpCase{"LoopWithMore", "loop", {0xE2, 0xFE}, 0, 2, true},
                    JumpCase{"LoopzWithoutZero", "loope", {0xE1, 0xFE}, 0, 5, false},
                    JumpCase{"LoopnzWithoutZero", "loopne", {0xE0, 0xFE}, 0, 5, true},
                    JumpCase{"JcxzOnZero", "jcxz", {0xE3, 2}, 0, 0, true},
                    JumpCase{"JcxzOnOne", "jcxz", {0xE3, 2}, 0, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RunCase {
  const char* name;
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
  Processor processor;
  bool careless_bios;
  bool real_bios;
};

class FactsOfTheRun : public testing::TestWithParam<RunCase> {};

// Every step of the run: its kind, jump, addresses and port are what it
// did, and the JSON says each where the step has it.
TEST_P(FactsOfTheRun, AreWhatEachStepDid) {
  const RunCase& c = GetParam();
  if (c.real_bios && std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
  }
  RunChoice choice;
  choice.processor = c.processor;
  choice.careless_bios = c.careless_bios;
  choice.real_bios = c.real_bios;
  const Recorded recorded = record(choice);
  const Recording& recording = recorded.recording;
  std::size_t jumps = 0;
  std::size_t addressed = 0;
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    const Step& step = recording.steps[i];
    const CodeInstruction& code = recorded.program.code[step.code];
    expect_true_facts({code.text, code.mnemonic, code.bytes, code.facts, step.before, step.after,
                       step.reads, step.writes, step.facts},
                      "step " + std::to_string(i + 1));
    jumps += step.facts.taken ? 1 : 0;
    addressed += step.facts.addresses.empty() ? 0 : 1;
  }
  EXPECT_GT(jumps, 0U);
  EXPECT_GT(addressed, 0U);
  const std::string json = trace_json("ALPHAMSG.COM", recorded.image, recorded.program, recording);
  auto times = [&](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = json.find(text); at != std::string::npos; at = json.find(text, at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_EQ(times(",\"taken\":"), jumps);
  EXPECT_EQ(times(",\"ea\":[["), addressed);
  EXPECT_EQ(times(",\"flow\":"), recorded.program.code.size());
  EXPECT_NE(json.find("\"asm\":\"int 0x10\","), std::string::npos);
  EXPECT_NE(json.find(",\"mnemonic\":\"int\",\"flow\":\"int\",\"int_number\":16,\"reads\":"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ProcessorsAndBioses, FactsOfTheRun,
    testing::Values(RunCase{"On8086", Processor::I8086, false, false},
                    RunCase{"On80286", Processor::I80286, false, false},
                    RunCase{"On80386", Processor::I80386, false, false},
                    RunCase{"OnVirtual8086", Processor::I80386Virtual8086, false, false},
                    RunCase{"CarelessBiosOn8086", Processor::I8086, true, false},
                    RunCase{"RealBiosOn8086", Processor::I8086, false, true},
                    RunCase{"RealBiosOn80386", Processor::I80386, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct OperandCase {
  const char* name;
  friend void PrintTo(const OperandCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::uint8_t> bytes;
  std::uint16_t flags;
  std::uint16_t cx_after;
  std::vector<OperandAddress> addresses;
  std::uint16_t di = 0x40;
};

class OperandAddresses : public testing::TestWithParam<OperandCase> {};

// Each memory operand at the segment it uses: DS, SS for a BP base, the one
// a prefix names, ES:DI for a string's destination; a repeated string's
// whole span, down from its start where the direction flag is set. An
// operand that runs past offset FFFFh goes on at offset 0 of its segment,
// and one that moved nothing has no address.
TEST_P(OperandAddresses, AreWhereTheOperandsStood) {
  const OperandCase& c = GetParam();
  const Disassembly decoded = disassemble(c.bytes, 0x100);
  ASSERT_EQ(decoded.length, c.bytes.size()) << decoded.text;
  CpuState before{};
  before.ds = 0x1000;
  before.es = 0x2000;
  before.ss = 0x3000;
  before.bx = 0x10;
  before.si = 0x20;
  before.di = c.di;
  before.bp = 0x80;
  before.cx = 3;
  before.flags = c.flags;
  CpuState after = before;
  after.cx = c.cx_after;
  const StepFacts facts = step_facts(decoded.facts, c.bytes, before, after);
  EXPECT_EQ(facts.addresses, c.addresses) << decoded.text;
}

constexpr std::uint16_t DIRECTION = 0x400;

INSTANTIATE_TEST_SUITE_P(
    Operands, OperandAddresses,
    testing::Values(
        OperandCase{"ByteAtBxSi", {0x8A, 0x00}, 0, 3, {{0x10030, 1}}},          // mov al, [bx+si]
        OperandCase{"WordAtBpPlus2", {0x8B, 0x46, 0x02}, 0, 3, {{0x30082, 2}}}, // mov ax, [bp+2]
        OperandCase{"EsOverride", {0x26, 0x8A, 0x47, 0x05}, 0, 3, {{0x20015, 1}}},
        OperandCase{"OffsetWraps", {0x8B, 0x47, 0xE0}, 0, 3, {{0x1FFF0, 2}}}, // [bx-0x20]
        OperandCase{"LeaReadsNothing", {0x8D, 0x00}, 0, 3, {}},
        OperandCase{"Stosb", {0xAA}, 0, 3, {{0x20040, 1}}},
        OperandCase{"Movsw", {0xA5}, 0, 3, {{0x20040, 2}, {0x10020, 2}}},
        OperandCase{"RepMovsw", {0xF3, 0xA5}, 0, 0, {{0x20040, 6}, {0x10020, 6}}},
        OperandCase{"RepMovswDown", {0xF3, 0xA5}, DIRECTION, 0, {{0x2003C, 6}, {0x1001C, 6}}},
        OperandCase{"RepStosbNone", {0xF3, 0xAA}, 0, 3, {}},
        // mov ax, [bx-0x11]: offset FFFFh, its high byte at offset 0.
        OperandCase{"WordAtTheSegmentsEnd", {0x8B, 0x47, 0xEF}, 0, 3, {{0x1FFFF, 1}, {0x10000, 1}}},
        // rep stosw down from DI=2: FFFEh to 0003h.
        OperandCase{"RepStoswDownPastZero",
                    {0xF3, 0xAB},
                    DIRECTION,
                    0,
                    {{0x2FFFE, 2}, {0x20000, 4}},
                    0x0002},
        OperandCase{"PushFromMemory", {0xFF, 0x37}, 0, 3, {{0x10010, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
