// SPDX-License-Identifier: MIT
// Where each value came from: each instruction's access facts by a table
// of encodings, each kind of instruction's derivations by a table of
// steps, every step of the run held to what it did and every chain to a
// known start, on each processor and BIOS, and the chains a reader asks
// for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "access_facts.h"
#include "hex_text.h"
#include "last_writers.h"
#include "program_code.h"
#include "provenance_check.h"
#include "step_derivations.h"

namespace {

std::set<std::string> names(const std::vector<Location>& locations) {
  std::set<std::string> out;
  for (const Location& location : locations) {
    out.insert(location_name(location));
  }
  return out;
}

struct AccessCase {
  const char* name;
  friend void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::uint8_t> bytes;
  std::set<std::string> reads;
  std::set<std::string> writes;
};

class AccessFactsOf : public testing::TestWithParam<AccessCase> {};

// Capstone's access, byte halves as the instruction uses them, and what
// it leaves implicit: the stack, the string registers, DX, the flags.
TEST_P(AccessFactsOf, AreTheRegistersAndFlagsItReadsAndWrites) {
  const AccessCase& c = GetParam();
  const Disassembly decoded = disassemble(c.bytes, 0x100);
  ASSERT_EQ(decoded.length, c.bytes.size()) << decoded.text;
  EXPECT_EQ(names(decoded.access.reads), c.reads) << decoded.text;
  EXPECT_EQ(names(decoded.access.writes), c.writes) << decoded.text;
}

const std::set<std::string> FLAGS6{"CF", "PF", "AF", "ZF", "SF", "OF"};
std::set<std::string> with(std::set<std::string> names, const std::set<std::string>& more) {
  names.insert(more.begin(), more.end());
  return names;
}
const std::set<std::string> ALL9 = with(FLAGS6, {"TF", "IF", "DF"});

INSTANTIATE_TEST_SUITE_P(
    Encodings, AccessFactsOf,
    testing::Values(
        AccessCase{"MovAlFromSi", {0x8A, 0x04}, {"DS", "SI"}, {"AL"}},
        AccessCase{"MovAlImmediate", {0xB0, 0x05}, {}, {"AL"}},
        AccessCase{"MovAxImmediate", {0xB8, 0x5B, 0x00}, {}, {"AL", "AH"}},
        AccessCase{"MovToBpPlus2", {0x88, 0x46, 0x02}, {"AL", "BP", "SS"}, {}},
        AccessCase{"XorAxAx", {0x31, 0xC0}, {"AL", "AH"}, with(FLAGS6, {"AL", "AH"})},
        AccessCase{"SubAxSi", {0x29, 0xF0}, {"AL", "AH", "SI"}, with(FLAGS6, {"AL", "AH"})},
        AccessCase{
            "AdcAxCx", {0x13, 0xC1}, {"AL", "AH", "CL", "CH", "CF"}, with(FLAGS6, {"AL", "AH"})},
        AccessCase{"IncSi", {0x46}, {"SI"}, {"SI", "PF", "AF", "ZF", "SF", "OF"}},
        AccessCase{"CmpSiImmediate", {0x81, 0xFE, 0x97, 0x01}, {"SI"}, FLAGS6},
        AccessCase{"PushAx", {0x50}, {"AL", "AH", "SP", "SS"}, {"SP"}},
        AccessCase{"PopBp", {0x5D}, {"SP", "SS"}, {"BP", "SP"}},
        AccessCase{"Pushf", {0x9C}, with(ALL9, {"SP", "SS"}), {"SP"}},
        AccessCase{"Popf", {0x9D}, {"SP", "SS"}, with(ALL9, {"SP"})},
        AccessCase{"NearCall", {0xE8, 0x00, 0x00}, {"SP", "SS"}, {"SP"}},
        AccessCase{"CallThroughBx", {0xFF, 0x17}, {"BL", "BH", "DS", "SP", "SS"}, {"SP", "IP"}},
        AccessCase{"Ret", {0xC3}, {"SP", "SS"}, {"SP", "IP"}},
        AccessCase{"Jmp", {0xEB, 0x02}, {}, {}}, AccessCase{"Jne", {0x75, 0x02}, {"ZF"}, {"IP"}},
        AccessCase{"Jbe", {0x76, 0x02}, {"CF", "ZF"}, {"IP"}},
        AccessCase{"Jl", {0x7C, 0x02}, {"SF", "OF"}, {"IP"}},
        AccessCase{"Loop", {0xE2, 0xFE}, {"CL", "CH"}, {"CL", "CH", "IP"}},
        AccessCase{"Loopne", {0xE0, 0xFE}, {"CL", "CH", "ZF"}, {"CL", "CH", "IP"}},
        AccessCase{"Jcxz", {0xE3, 0x02}, {"CL", "CH"}, {"IP"}},
        AccessCase{
            "Int10h", {0xCD, 0x10}, with(ALL9, {"SP", "SS", "CS"}), {"SP", "CS", "IP", "IF", "TF"}},
        AccessCase{"Iret", {0xCF}, {"SP", "SS"}, with(ALL9, {"SP", "CS", "IP"})},
        AccessCase{"Stosb", {0xAA}, {"AL", "DI", "ES", "DF"}, {"DI"}},
        AccessCase{"RepStosw",
                   {0xF3, 0xAB},
                   {"AL", "AH", "DI", "ES", "DF", "CL", "CH"},
                   {"DI", "CL", "CH"}},
        AccessCase{"Lodsb", {0xAC}, {"SI", "DS", "DF"}, {"AL", "SI"}},
        AccessCase{"Movsb", {0xA4}, {"SI", "DI", "DS", "ES", "DF"}, {"SI", "DI"}},
        AccessCase{"Scasb", {0xAE}, {"AL", "DI", "ES", "DF"}, with(FLAGS6, {"DI"})},
        AccessCase{"InFromDx", {0xEC}, {"DL", "DH"}, {"AL"}},
        AccessCase{"InFixed", {0xE4, 0x60}, {}, {"AL"}},
        AccessCase{"OutToDx", {0xEE}, {"AL", "DL", "DH"}, {}},
        AccessCase{"Lahf", {0x9F}, {"CF", "PF", "AF", "ZF", "SF"}, {"AH"}},
        AccessCase{"Sahf", {0x9E}, {"AH"}, {"CF", "PF", "AF", "ZF", "SF"}},
        AccessCase{"Cbw", {0x98}, {"AL"}, {"AH"}}, AccessCase{"Cwd", {0x99}, {"AH"}, {"DL", "DH"}},
        AccessCase{"MulByte", {0xF6, 0x26, 0x4A, 0x00}, {"AL", "DS"}, with(FLAGS6, {"AL", "AH"})},
        AccessCase{"DivWord",
                   {0xF7, 0xF3},
                   {"AL", "AH", "DL", "DH", "BL", "BH"},
                   with(FLAGS6, {"AL", "AH", "DL", "DH"})},
        AccessCase{"ShlBxCl", {0xD3, 0xE3}, {"BL", "BH", "CL"}, with(FLAGS6, {"BL", "BH"})},
        AccessCase{"Xlat", {0xD7}, {"AL", "BL", "BH", "DS"}, {"AL"}},
        AccessCase{"Lea", {0x8D, 0x40, 0x05}, {"BL", "BH", "SI"}, {"AL", "AH"}},
        AccessCase{"Les", {0xC4, 0x1E, 0x00, 0x00}, {"DS"}, {"BL", "BH", "ES"}},
        AccessCase{"XchgAhAl", {0x86, 0xE0}, {"AL", "AH"}, {"AL", "AH"}},
        AccessCase{"Cld", {0xFC}, {}, {"DF"}}, AccessCase{"Cmc", {0xF5}, {"CF"}, {"CF"}},
        AccessCase{"MovDsBx", {0x8E, 0xDB}, {"BL", "BH"}, {"DS"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A derivation as the table writes it: "AL<-10020h|DS,SI", the written
// locations with the same inputs together, a constant as "#5B", a port as
// "port 3DAh".
std::string input_text(const Input& input) {
  switch (input.kind) {
  case Input::Kind::Read:
    return shown(input.location);
  case Input::Kind::Constant:
    return "#" + hex(input.value).substr(0, hex(input.value).size() - 1);
  case Input::Kind::Port:
    break;
  }
  return "port " + hex(input.value);
}

std::vector<std::string> derivation_texts(const std::vector<Derivation>& from) {
  std::vector<std::pair<std::string, std::string>> items; // written, inputs
  for (const Derivation& derivation : from) {
    std::string inputs;
    for (const Input& input : derivation.value) {
      inputs += (inputs.empty() ? "" : ",") + input_text(input);
    }
    if (!derivation.address.empty()) {
      inputs += "|";
      for (std::size_t i = 0; i < derivation.address.size(); ++i) {
        inputs += (i == 0 ? "" : ",") + input_text(derivation.address[i]);
      }
    }
    const auto same =
        std::ranges::find(items, inputs, &std::pair<std::string, std::string>::second);
    if (same == items.end()) {
      items.emplace_back(shown(derivation.written), inputs);
    } else {
      same->first += "," + shown(derivation.written);
    }
  }
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& [written, inputs] : items) {
    out.push_back(written);
    out.back() += "<-";
    out.back() += inputs;
  }
  return out;
}

struct DerivationCase {
  const char* name;
  friend void PrintTo(const DerivationCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::uint8_t> bytes;
  std::vector<MemoryRead> reads;   // what the step read
  std::vector<MemoryWrite> writes; // the addresses it wrote, and how many bytes
  std::vector<std::string> from;
};

class DerivationsOf : public testing::TestWithParam<DerivationCase> {};

// What each kind of instruction makes its values from, in a step of its
// own: DS 1000h, ES 2000h, SS 1000h, SI 20h, DI 40h, SP 100h, DX 3DAh.
TEST_P(DerivationsOf, SayWhatEachLocationWasMadeFrom) {
  const DerivationCase& c = GetParam();
  const Disassembly decoded = disassemble(c.bytes, 0x10F);
  ASSERT_EQ(decoded.length, c.bytes.size()) << decoded.text;
  CpuState before{};
  before.ds = before.ss = before.cs = 0x1000;
  before.es = 0x2000;
  before.si = 0x20;
  before.di = 0x40;
  before.sp = 0x100;
  before.cx = 3;
  before.dx = 0x3DA;
  before.ip = 0x10F;
  CpuState after = before;
  after.cx = 0;
  after.ax = 0x1234; // so that every register the instruction writes changed
  const StepFacts facts = step_facts(decoded.facts, c.bytes, before, after);
  const LastWriters writers({0x10100, 0x10200, 0x10000});
  const std::vector<Derivation> from =
      step_derivations({decoded.facts, decoded.facts.operation, decoded.access, c.bytes, before,
                        after, c.reads, c.writes, facts},
                       writers);
  EXPECT_EQ(derivation_texts(from), c.from) << decoded.text;
}

MemoryWrite wrote(std::uint32_t address, std::size_t bytes) {
  return {address, std::vector<std::uint8_t>(bytes), std::vector<std::uint8_t>(bytes)};
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DerivationsOf,
    testing::Values(
        DerivationCase{"MovAlFromSi", {0x8A, 0x04}, {{0x10020, {0x41}}}, {}, {"AL<-10020h|DS,SI"}},
        DerivationCase{"MovWordToSi",
                       {0x89, 0x04},
                       {},
                       {wrote(0x10020, 2)},
                       {"10020h<-AL|DS,SI", "10021h<-AH|DS,SI"}},
        DerivationCase{"MovAxImmediate", {0xB8, 0x5B, 0x00}, {}, {}, {"AL<-#5B", "AH<-#0"}},
        DerivationCase{"MovSiImmediate", {0xBE, 0x1A, 0x00}, {}, {}, {"SI<-#1A"}},
        DerivationCase{"SubAxSiCarriesUp",
                       {0x29, 0xF0},
                       {},
                       {},
                       {"AL<-AL,SI", "AH<-AL,SI,AH", "CF,PF,AF,ZF,SF,OF<-AL,AH,SI"}},
        DerivationCase{
            "AddSiImmediate", {0x83, 0xC6, 0x10}, {}, {}, {"SI,CF,PF,AF,ZF,SF,OF<-SI,#10"}},
        DerivationCase{"TestAlAl", {0x84, 0xC0}, {}, {}, {"PF,AF,ZF,SF<-AL", "CF,OF<-#0"}},
        DerivationCase{"XorAxAxIsConstant",
                       {0x31, 0xC0},
                       {},
                       {},
                       {"AL<-#34", "AH<-#12", "PF,AF,ZF,SF,CF,OF<-#0"}},
        DerivationCase{"PushAx",
                       {0x50},
                       {},
                       {wrote(0x100FE, 2)},
                       {"100FEh<-AL|SS,SP", "100FFh<-AH|SS,SP", "SP<-SP"}},
        DerivationCase{
            "PopBp", {0x5D}, {{0x10100, {0, 0}}}, {}, {"BP<-10100h,10101h|SS,SP", "SP<-SP"}},
        DerivationCase{"NearCall",
                       {0xE8, 0x27, 0x00},
                       {},
                       {wrote(0x100FE, 2)},
                       {"100FEh<-#12|SS,SP", "100FFh<-#1|SS,SP", "SP<-SP"}},
        DerivationCase{
            "Ret", {0xC3}, {{0x10100, {0x12, 0x01}}}, {}, {"IP<-10100h,10101h|SS,SP", "SP<-SP"}},
        DerivationCase{"Jne", {0x75, 0x02}, {}, {}, {"IP<-ZF"}},
        DerivationCase{"Loop", {0xE2, 0xFE}, {}, {}, {"IP,CH<-CL,CH", "CL<-CL"}},
        DerivationCase{
            "Stosb", {0xAA}, {}, {wrote(0x20040, 1)}, {"20040h<-AL|DF,ES,DI", "DI<-DI,DF"}},
        DerivationCase{
            "Lodsb", {0xAC}, {{0x10020, {0x41}}}, {}, {"AL<-10020h|DF,DS,SI", "SI<-SI,DF"}},
        DerivationCase{"Movsb",
                       {0xA4},
                       {{0x10020, {0x41}}},
                       {wrote(0x20040, 1)},
                       {"20040h<-10020h|DF,ES,DI,DS,SI", "SI<-SI,DF", "DI<-DI,DF"}},
        DerivationCase{"InFromDx", {0xEC}, {}, {}, {"AL<-port 3DAh|DL,DH"}},
        DerivationCase{"InFixed", {0xE4, 0x60}, {}, {}, {"AL<-port 60h"}},
        DerivationCase{"Cbw", {0x98}, {}, {}, {"AH<-AL"}},
        DerivationCase{"Lahf", {0x9F}, {}, {}, {"AH<-CF,PF,AF,ZF,SF"}},
        DerivationCase{"XchgAhAl", {0x86, 0xE0}, {}, {}, {"AL<-AH", "AH<-AL"}},
        DerivationCase{"Cld", {0xFC}, {}, {}, {"DF<-#0"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RunCase {
  const char* name;
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
  Processor processor;
  bool careless_bios;
  bool real_bios;
  int start_row;
};

class ProvenanceOfTheRun : public testing::TestWithParam<RunCase> {
protected:
  Recorded recorded_run() const {
    const RunCase& c = GetParam();
    RunChoice choice;
    choice.processor = c.processor;
    choice.careless_bios = c.careless_bios;
    choice.real_bios = c.real_bios;
    choice.start_row = c.start_row;
    return record(choice);
  }
  void SetUp() override {
    if (GetParam().real_bios && std::string(ALPHAMSG_BIOS_ROM).empty()) {
      GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
    }
  }
};

TEST_P(ProvenanceOfTheRun, AccessFactsHoldEveryChange) {
  expect_true_access(recorded_run());
}

TEST_P(ProvenanceOfTheRun, EveryChainEndsAtAKnownStart) {
  expect_known_chains(recorded_run());
}

INSTANTIATE_TEST_SUITE_P(
    ProcessorsAndBioses, ProvenanceOfTheRun,
    testing::Values(RunCase{"On8086", Processor::I8086, false, false, 0},
                    RunCase{"On80286", Processor::I80286, false, false, 0},
                    RunCase{"On80386", Processor::I80386, false, false, 0},
                    RunCase{"OnVirtual8086", Processor::I80386Virtual8086, false, false, 0},
                    RunCase{"CarelessBiosOn8086", Processor::I8086, true, false, 0},
                    RunCase{"ModelFromTheLastRow", Processor::I8086, false, false, 24},
                    RunCase{"RealBiosOn8086", Processor::I8086, false, true, 0},
                    RunCase{"RealBiosOn80286", Processor::I80286, false, true, 0},
                    RunCase{"RealBiosOn80386", Processor::I80386, false, true, 0},
                    RunCase{"RealBiosOnVirtual8086", Processor::I80386Virtual8086, false, true, 0},
                    RunCase{"RealBiosFromTheLastRow", Processor::I8086, false, true, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// What a chain reaches, from a location as a step found it: the text of
// every instruction on the way, and every constant and start it ends at.
struct Reached {
  Writer first;
  std::vector<std::string> texts;
  std::set<std::uint16_t> constants;
  std::set<std::uint32_t> image_bytes;
  std::set<std::string> set_up; // what the BIOS or the loader left
};

const Derivation* derivation_of(const std::vector<Derivation>& from, const Location& location) {
  const auto found = std::ranges::find(from, location, &Derivation::written);
  return found == from.end() ? nullptr : &*found;
}

// As step `before` found it (counting from 1), or as the run left it.
Reached reach(const Recorded& recorded, const Location& location, std::size_t before = SIZE_MAX) {
  const Recording& recording = recorded.recording;
  Reached reached{{Writer::Kind::Loader, 0, 0}, {}, {}, {}, {}};
  for (std::size_t n = std::min(before - 1, recording.steps.size()); n > 0; --n) {
    if (derivation_of(recording.steps[n - 1].from, location) != nullptr) {
      reached.first = {Writer::Kind::ProgramStep, n, 0};
      break;
    }
  }
  std::vector<std::pair<Location, Writer>> queue{{location, reached.first}};
  std::set<std::tuple<Location::Kind, std::uint32_t, Writer::Kind, std::size_t, std::size_t>> seen;
  while (!queue.empty()) {
    const auto [at, writer] = queue.back();
    queue.pop_back();
    if (!seen.insert({at.kind, at.id, writer.kind, writer.step, writer.bios_step}).second) {
      continue;
    }
    const Derivation* derivation = nullptr;
    if (writer.kind == Writer::Kind::ProgramStep) {
      const Step& step = recording.steps[writer.step - 1];
      derivation = derivation_of(step.from, at);
      reached.texts.push_back(recorded.program.code[step.code].text);
    } else if (writer.kind == Writer::Kind::BiosStep) {
      const BiosStepRecord& step = recording.bios_steps[writer.bios_step];
      derivation = derivation_of(step.from, at);
      reached.texts.push_back(recording.bios_code[step.code].text);
    } else if (writer.kind == Writer::Kind::Image) {
      reached.image_bytes.insert(at.id);
    } else {
      reached.set_up.insert(shown(at));
    }
    for (const Input& input : derivation != nullptr ? derivation->value : std::vector<Input>{}) {
      if (input.kind == Input::Kind::Read) {
        queue.emplace_back(input.location, input.writer);
      } else if (input.kind == Input::Kind::Constant) {
        reached.constants.insert(input.value);
      }
    }
  }
  return reached;
}

bool has_text(const Reached& reached, const std::string& text) {
  return std::ranges::find(reached.texts, text) != reached.texts.end();
}

constexpr std::uint32_t SCREEN = 0xB8000;
constexpr std::uint32_t MSG1_FIRST = 0x10167; // 1000:0167, the T of THE #1 MESSAGE.

Recorded on_bios(bool real) {
  RunChoice choice;
  choice.real_bios = real;
  return record(choice);
}

// The screen's first cell: A, which the BIOS's stosb wrote in the call
// at step 20, from AL, which sub ax, si made of the constant 5Bh and SI,
// which mov si, 0x1a set.
TEST(ChainOf, TheFirstCellGoesBackThroughTheBiosToTheAlphabetsConstants) {
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
  }
  const Recorded recorded = on_bios(true);
  const Reached reached = reach(recorded, memory_location(SCREEN));
  EXPECT_EQ(reached.first, (Writer{Writer::Kind::ProgramStep, 20, 0}));
  for (const char* text :
       {"int 0x10", "stosb byte ptr es:[di], al", "sub ax, si", "mov ax, 0x5b", "mov si, 0x1a"}) {
    EXPECT_TRUE(has_text(reached, text)) << text;
  }
  EXPECT_TRUE(reached.constants.contains(0x5B));
  EXPECT_TRUE(reached.constants.contains(0x1A));
}

// The T of the first message, on either BIOS: back to mov al, [si] in
// MSGDISP, which read it from the image.
TEST(ChainOf, TheFirstMessagesFirstCellGoesBackToTheImage) {
  for (const bool real : {false, true}) {
    if (real && std::string(ALPHAMSG_BIOS_ROM).empty()) {
      continue;
    }
    SCOPED_TRACE(real ? "real BIOS" : "model BIOS");
    const Recorded recorded = on_bios(real);
    const Reached reached = reach(recorded, memory_location(SCREEN + 160));
    ASSERT_EQ(reached.first.kind, Writer::Kind::ProgramStep);
    EXPECT_EQ(reached.texts.front(), "int 0x10");
    EXPECT_TRUE(has_text(reached, "mov al, byte ptr [si]"));
    EXPECT_EQ(has_text(reached, "stosb byte ptr es:[di], al"), real);
    EXPECT_TRUE(reached.image_bytes.contains(MSG1_FIRST));
  }
}

// The ZF the alphabet loop's first jne reads, which dec si made.
TEST(ChainOf, TheAlphabetLoopsZeroFlagIsDecSis) {
  const Recorded recorded = on_bios(false);
  const auto& steps = recorded.recording.steps;
  const auto jne = std::ranges::find_if(steps, [&](const Step& step) {
    return recorded.program.code[step.code].text == "jne 0x10a";
  });
  ASSERT_NE(jne, steps.end());
  const Derivation* ip = derivation_of(jne->from, register_location(RegisterPart::IP));
  ASSERT_NE(ip, nullptr);
  ASSERT_EQ(ip->value.size(), 1U);
  EXPECT_EQ(ip->value[0].location, flag_location(Flag::ZF));
  const Writer& writer = ip->value[0].writer;
  ASSERT_EQ(writer.kind, Writer::Kind::ProgramStep);
  EXPECT_EQ(recorded.program.code[steps[writer.step - 1].code].text, "dec si");
}

// The cursor's column after the first teletype call: the BIOS's own
// steps, back to the cursor it read before, as the BIOS set it up.
TEST(ChainOf, TheCursorAfterTheFirstCharacterGoesBackToTheBiossOwn) {
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
  }
  const Recorded recorded = on_bios(true);
  const Reached reached = reach(recorded, memory_location(0x450), 21);
  EXPECT_EQ(reached.first, (Writer{Writer::Kind::ProgramStep, 20, 0}));
  EXPECT_TRUE(has_text(reached, "mov word ptr [bx + 0x50], dx"));
  EXPECT_TRUE(reached.set_up.contains(shown(memory_location(0x450))));
}

} // namespace
