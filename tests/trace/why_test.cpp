// SPDX-License-Identifier: MIT
// --why on small hand-made recordings: the location's syntax and its
// refusals, the writer found before a step, the chain followed through the
// real BIOS's call and printed within 80 columns.
#include <gtest/gtest.h>

#include <sstream>

#include "terminal_view.h"
#include "trace_error.h"
#include "why_location.h"
#include "why_query.h"
#include "why_view.h"

namespace {

Location reg(RegisterPart part) {
  return {Location::Kind::Register, static_cast<std::uint32_t>(part)};
}
Location flag(Flag f) {
  return {Location::Kind::Flag, static_cast<std::uint32_t>(f)};
}
Location byte_at(std::uint32_t address) {
  return {Location::Kind::Memory, address};
}
Writer step_writer(std::size_t step) {
  return {Writer::Kind::ProgramStep, step, 0};
}
Writer bios_writer(std::size_t step, std::size_t bios_step) {
  return {Writer::Kind::BiosStep, step, bios_step};
}
Input read(const Location& location, const Writer& writer) {
  return {Input::Kind::Read, location, writer, 0};
}
Input constant(std::uint16_t value) {
  return {Input::Kind::Constant, {}, {}, value};
}
Input port(std::uint16_t number) {
  return {Input::Kind::Port, {}, {}, number};
}

// ---------------------------------------------------------------------------
// The location's syntax.

struct GoodLocation {
  const char* text;
  friend void PrintTo(const GoodLocation& c, std::ostream* os) { *os << c.text; }
  Location location;
  std::optional<std::size_t> step;
  std::optional<ScreenCell> cell;
};

class AGoodLocation : public testing::TestWithParam<GoodLocation> {};

TEST_P(AGoodLocation, IsRead) {
  const GoodLocation& good = GetParam();
  const WhyQuestion question = parse_why(good.text);
  EXPECT_EQ(question.location, good.location);
  EXPECT_EQ(question.step, good.step);
  EXPECT_EQ(question.cell.has_value(), good.cell.has_value());
  if (question.cell && good.cell) {
    EXPECT_EQ(question.cell->row, good.cell->row);
    EXPECT_EQ(question.cell->column, good.cell->column);
    EXPECT_EQ(question.cell->attribute, good.cell->attribute);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AGoodLocation,
    testing::Values(GoodLocation{"AL", reg(RegisterPart::AL), {}, {}},
                    GoodLocation{"al@20", reg(RegisterPart::AL), 20, {}},
                    GoodLocation{"Dh", reg(RegisterPart::DH), {}, {}},
                    GoodLocation{"SI", reg(RegisterPart::SI), {}, {}},
                    GoodLocation{"ss@1", reg(RegisterPart::SS), 1, {}},
                    GoodLocation{"ZF@26", flag(Flag::ZF), 26, {}},
                    GoodLocation{"of", flag(Flag::OF), {}, {}},
                    GoodLocation{"B800:0000", byte_at(0xB8000), {}, {}},
                    GoodLocation{"b800:a0@1441", byte_at(0xB80A0), 1441, {}},
                    GoodLocation{"40:50", byte_at(0x450), {}, {}},
                    GoodLocation{"FFFF:FFFF", byte_at(0x10FFEF), {}, {}},
                    GoodLocation{"screen:1,0", byte_at(0xB80A0), {}, ScreenCell{1, 0, false}},
                    GoodLocation{"SCREEN:1,0:ATTR", byte_at(0xB80A1), {}, ScreenCell{1, 0, true}},
                    GoodLocation{"screen:24,79:attr@7", byte_at(0xB8F9F), 7,
                                 ScreenCell{24, 79, true}}),
    [](const auto& info) { return std::to_string(info.index); });

struct BadLocation {
  const char* text;
  friend void PrintTo(const BadLocation& c, std::ostream* os) { *os << c.text; }
  const char* error;
};

class ABadLocation : public testing::TestWithParam<BadLocation> {};

TEST_P(ABadLocation, IsRefusedSayingWhy) {
  const BadLocation& bad = GetParam();
  try {
    parse_why(bad.text);
    ADD_FAILURE() << bad.text << " was taken";
  } catch (const TraceError& error) {
    const std::string what = error.what();
    EXPECT_TRUE(what.starts_with("--why '")) << what;
    EXPECT_NE(what.find(bad.error), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ABadLocation,
    testing::Values(
        BadLocation{"", "not a location"}, BadLocation{"XL", "not a location"},
        BadLocation{"AX", "ask for AL or AH"}, BadLocation{"flags", "name one flag"},
        BadLocation{"IP@3", "IP moves on at every step"},
        BadLocation{"AL@", "@STEP is a step's number"}, BadLocation{"AL@0", "steps count from 1"},
        BadLocation{"AL@-1", "@STEP is a step's number"},
        BadLocation{"AL@1000000000000000000000", "@STEP is a step's number"},
        BadLocation{"B800:", "SEGMENT:OFFSET, each 1 to 4 hex digits"},
        BadLocation{"B800:10000", "SEGMENT:OFFSET"}, BadLocation{"G800:0000", "SEGMENT:OFFSET"},
        BadLocation{"screen:25,0", "80x25 cells"}, BadLocation{"screen:0,80", "80x25 cells"},
        BadLocation{"screen:1", "screen:ROW,COL in decimal"},
        BadLocation{"screen:1,0:color", "screen:ROW,COL in decimal"},
        BadLocation{"screen:-1,0", "screen:ROW,COL in decimal"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(AStepPastTheRun, IsRefused) {
  EXPECT_NO_THROW(check_step_in_run(parse_why("AL@7"), 7));
  EXPECT_NO_THROW(check_step_in_run(parse_why("AL"), 7));
  try {
    check_step_in_run(parse_why("AL@8"), 7);
    ADD_FAILURE() << "step 8 of 7 was taken";
  } catch (const TraceError& error) {
    EXPECT_STREQ(error.what(), "--why asks for step 8, but the run has 7 steps");
  }
}

TEST(AByteOfMemory, IsNamedInTheSegmentAReaderKnowsItBy) {
  EXPECT_EQ(memory_name(0x00040, 0x1000), "0000:0040");
  EXPECT_EQ(memory_name(0x00450, 0x1000), "0040:0050");
  EXPECT_EQ(memory_name(0x10167, 0x1000), "1000:0167");
  EXPECT_EQ(memory_name(0xB80A0, 0x1000), "B800:00A0");
  EXPECT_EQ(memory_name(0xFE123, 0x1000), "F000:E123");
  EXPECT_EQ(memory_name(0x30000, 0x1000), "30000h");
}

// ---------------------------------------------------------------------------
// A hand-made run, the shape of the program's first letter: SI = 1Ah, AX =
// 5Bh, sub ax,si, the teletype's INT, then dec si and jne; and MSGDISP's
// read of a text's first byte. On the real BIOS the INT's call holds an IN
// from the CGA's status and the stosb that writes the cell.

constexpr std::uint16_t SEGMENT = 0x1000;
constexpr std::uint32_t BASE = std::uint32_t{SEGMENT} << 4;
constexpr std::uint32_t CELL = 0xB8000;
constexpr std::uint32_t MSG1 = BASE + 0x110; // the text's first byte

struct Fixture {
  std::vector<std::uint8_t> image;
  ProgramCode program;
  Recording recording;
};

CodeInstruction instruction(std::uint32_t ip, const char* text, std::size_t routine,
                            std::size_t source, unsigned line) {
  return {ip, {0x90}, "", text, routine, source, line, line, {}, {}};
}

Step step_at(std::size_t code, std::uint16_t ip, std::vector<Derivation> from) {
  Step step{};
  step.code = code;
  step.before.cs = SEGMENT;
  step.before.ip = ip;
  step.before.ds = SEGMENT;
  step.after = step.before;
  step.from = std::move(from);
  return step;
}

Fixture first_letter(bool real_bios) {
  Fixture f;
  f.image.assign(0x20, 0x90);
  const char* text = "THE #1 MESSAGE.";
  std::copy(text, text + 16, f.image.begin() + 0x10);
  ProgramCode& p = f.program;
  p.routines = {{"START", 0x100, 0x108}, {"OUTCHAR", 0x108, 0x10C}, {"MSGDISP", 0x10C, 0x110}};
  p.sources = {{"program/start.cpp",
                {"", "unsigned count = LETTERS;", "do {",
                 "  OUTCHAR(FIRST_LETTER + LETTERS - count);", "} while (--count != 0);"}},
               {"console/outchar.cpp",
                {"  platform::video_service_with_bx(TELETYPE_OUTPUT, static_cast<Character>(c), "
                 "PAGE_0_LIGHT_GREY);"}},
               {"program/messages.cpp",
                {"const MessageText MESSAGES[MESSAGE_COUNT] = {", "    \"THE #1 MESSAGE.\","}}};
  p.code = {instruction(0x100, "mov si, 0x1a", 0, 0, 2),
            instruction(0x101, "mov ax, 0x5b", 0, 0, 4),
            instruction(0x102, "sub ax, si", 0, 0, 4),
            instruction(0x108, "int 0x10", 1, 1, 1),
            instruction(0x103, "dec si", 0, 0, 5),
            instruction(0x104, "jne 0x101", 0, 0, 5),
            instruction(0x10C, "mov al, byte ptr [si]", 2, 0, 4)};
  p.data = {{"MSG1", 0x110, 0x120, 2, 2}};
  Recording& r = f.recording;
  r.choice.load_segment = SEGMENT;
  r.choice.real_bios = real_bios;
  r.steps.push_back(step_at(0, 0x100, {{reg(RegisterPart::SI), {constant(0x1A)}, {}}}));
  r.steps.back().after.si = 0x1A;
  r.steps.push_back(step_at(1, 0x101,
                            {{reg(RegisterPart::AL), {constant(0x5B)}, {}},
                             {reg(RegisterPart::AH), {constant(0x00)}, {}}}));
  r.steps.back().after.ax = 0x5B;
  r.steps.back().after.si = 0x1A;
  const Input al_of_2 = read(reg(RegisterPart::AL), step_writer(2));
  const Input si_of_1 = read(reg(RegisterPart::SI), step_writer(1));
  r.steps.push_back(step_at(
      2, 0x102,
      {{reg(RegisterPart::AL), {al_of_2, si_of_1}, {}}, {flag(Flag::ZF), {al_of_2, si_of_1}, {}}}));
  r.steps.back().before.ax = 0x5B;
  r.steps.back().before.si = 0x1A;
  r.steps.back().after.ax = 0x41;
  r.steps.back().after.si = 0x1A;
  const Input al_of_3 = read(reg(RegisterPart::AL), step_writer(3));
  if (real_bios) {
    r.steps.push_back(
        step_at(3, 0x108, {{byte_at(CELL), {read(byte_at(CELL), bios_writer(4, 1))}, {}}}));
  } else {
    r.steps.push_back(step_at(3, 0x108, {{byte_at(CELL), {al_of_3}, {}}}));
  }
  r.steps.back().before.ax = 0x0E41;
  r.steps.back().after.ax = 0x0E41;
  r.steps.back().writes = {{CELL, {0x41}, {0x20}}};
  r.steps.back().call = 0;
  r.calls.push_back({});
  r.calls.back().step = 4;
  const Input si_of_1_at_5 = read(reg(RegisterPart::SI), step_writer(1));
  r.steps.push_back(
      step_at(4, 0x103,
              {{reg(RegisterPart::SI), {si_of_1_at_5}, {}}, {flag(Flag::ZF), {si_of_1_at_5}, {}}}));
  r.steps.back().before.si = 0x1A;
  r.steps.back().after.si = 0x19;
  r.steps.push_back(step_at(5, 0x104, {}));
  r.steps.push_back(step_at(6, 0x10C,
                            {{reg(RegisterPart::AL),
                              {read(byte_at(MSG1), {Writer::Kind::Image, 0, 0})},
                              {read(reg(RegisterPart::DS), {Writer::Kind::Loader, 0, 0}),
                               read(reg(RegisterPart::SI), step_writer(5))}}}));
  r.steps.back().before.si = 0x110;
  r.steps.back().reads = {{MSG1, {'T'}}};
  r.steps.back().after.ax = 'T';
  r.initial.ds = SEGMENT;
  if (real_bios) {
    BiosSourceLine line{"int_10_fn0E", "int_10_fn0E.write", "video.inc", 812, "\t\tstosb", 0, 1};
    r.bios_code = {{0xF000, 0xE000, {0xEC}, "in", "in al, dx", std::nullopt, {}, {}},
                   {0xF000, 0xE123, {0xAA}, "stosb", "stosb", line, {}, {}}};
    BiosStepRecord in_step{};
    in_step.code = 0;
    in_step.after.ax = 0x0E09;
    in_step.from = {{reg(RegisterPart::AL), {port(0x3DA)}, {}}};
    BiosStepRecord stosb{};
    stosb.code = 1;
    stosb.before.ax = 0x0E41;
    stosb.before.es = 0xB800;
    stosb.before.di = 0;
    stosb.writes = {{CELL, {0x41}, {0x20}}};
    stosb.from = {{byte_at(CELL),
                   {al_of_3},
                   {read(reg(RegisterPart::ES), bios_writer(4, 0)),
                    read(reg(RegisterPart::DI), bios_writer(4, 0))}}};
    r.bios_steps = {in_step, stosb};
    r.bios_calls = {{0, 0, 2, {0, 2, 0, 0}}};
  }
  return f;
}

std::string printed(const Fixture& f, const WhyChain& chain, std::size_t width = 80) {
  std::ostringstream out;
  print_why(out, f.program, f.recording, chain, width);
  return out.str();
}

TEST(TheLastWriter, IsTheLatestStepBeforeTheOneAsked) {
  const Fixture f = first_letter(false);
  const Recording& r = f.recording;
  const Location si = reg(RegisterPart::SI);
  EXPECT_EQ(last_writer(r, si, std::nullopt, f.image.size()), step_writer(5));
  EXPECT_EQ(last_writer(r, si, 6, f.image.size()), step_writer(5));
  EXPECT_EQ(last_writer(r, si, 5, f.image.size()), step_writer(1));
  EXPECT_EQ(last_writer(r, si, 1, f.image.size()).kind, Writer::Kind::Loader);
  EXPECT_EQ(last_writer(r, flag(Flag::ZF), 6, f.image.size()), step_writer(5));
  EXPECT_EQ(last_writer(r, flag(Flag::ZF), 5, f.image.size()), step_writer(3));
}

TEST(BeforeTheFirstStep, ALocationWasSetByTheImageTheLoaderOrTheBios) {
  const Fixture f = first_letter(false);
  const Recording& r = f.recording;
  const std::size_t size = f.image.size();
  EXPECT_EQ(initial_writer(byte_at(MSG1), r, size).kind, Writer::Kind::Image);
  EXPECT_EQ(initial_writer(byte_at(BASE + 0x100 + size), r, size).kind, Writer::Kind::Loader);
  EXPECT_EQ(initial_writer(byte_at(BASE + 0x80), r, size).kind, Writer::Kind::Loader);
  EXPECT_EQ(initial_writer(byte_at(0x450), r, size).kind, Writer::Kind::BiosSetup);
  EXPECT_EQ(initial_writer(byte_at(CELL), r, size).kind, Writer::Kind::BiosSetup);
  EXPECT_EQ(initial_writer(reg(RegisterPart::DS), r, size).kind, Writer::Kind::Loader);
}

TEST(TheChain, FollowsTheValueBackToTheConstants) {
  const Fixture f = first_letter(false);
  const WhyChain chain = follow_why(f.recording, f.image, parse_why("AL@4"));
  ASSERT_EQ(chain.nodes.size(), 3U);
  EXPECT_EQ(chain.nodes[0].writer, step_writer(3));
  EXPECT_EQ(chain.nodes[0].value, 0x41U);
  EXPECT_EQ(chain.nodes[1].writer, step_writer(2));
  EXPECT_EQ(chain.nodes[1].value, 0x5BU);
  EXPECT_EQ(chain.nodes[2].writer, step_writer(1));
  EXPECT_EQ(chain.nodes[2].value, 0x1AU);
  EXPECT_EQ(chain.left_out, 0U);
}

// The first letter's cell on the model BIOS: the INT wrote it from AL.
TEST(TheChain, IsPrintedAsATreeWithinItsColumns) {
  const Fixture f = first_letter(false);
  const std::string text = printed(f, follow_why(f.recording, f.image, parse_why("B800:0000")));
  EXPECT_EQ(text,
            "B800:0000, the character of screen:0,0, as the run left it: 41h 'A'.\n"
            "Each value with the step that wrote it, and below it what it was made from.\n"
            "\n"
            "[1] B800:0000 = 41h 'A', written by step 4:\n"
            "      int 0x10  1000:0108  OUTCHAR\n"
            "      console/outchar.cpp:1  platform::video_service_with_bx(TELETYPE_OUTPUT,...\n"
            "      from AL [2]\n"
            "[2] AL = 41h 'A', written by step 3:\n"
            "      sub ax, si  1000:0102  START\n"
            "      program/start.cpp:4  OUTCHAR(FIRST_LETTER + LETTERS - count);\n"
            "      from AL [3], SI [4]\n"
            "   [3] AL = 5Bh '[', written by step 2:\n"
            "         mov ax, 0x5b  1000:0101  START\n"
            "         program/start.cpp:4  OUTCHAR(FIRST_LETTER + LETTERS - count);\n"
            "         from the constant 5Bh in the instruction\n"
            "   [4] SI = 001Ah, written by step 1:\n"
            "         mov si, 0x1a  1000:0100  START\n"
            "         program/start.cpp:2  unsigned count = LETTERS;\n"
            "         from the constant 001Ah in the instruction\n");
}

TEST(TheChain, EndsAtAByteOfTheImageNamedByItsText) {
  const Fixture f = first_letter(false);
  const std::string text = printed(f, follow_why(f.recording, f.image, parse_why("AL")));
  EXPECT_NE(text.find("[1] AL = 54h 'T', written by step 7:\n"
                      "      mov al, byte ptr [si]  1000:010C  MSGDISP\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("      from 1000:0110 [2]\n"
                      "      at the address DS:SI = 1000:0110\n"
                      "[2] 1000:0110 = 54h 'T', a byte of the image as DOS loaded it: MSG1's "
                      "first byte\n"
                      "      program/messages.cpp:2  \"THE #1 MESSAGE.\",\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Addresses are named, not followed: --why-all follows them too."),
            std::string::npos)
      << text;
}

TEST(TheChain, FollowsTheAddressesWhenAskedTo) {
  const Fixture f = first_letter(false);
  const WhyChain chain = follow_why(f.recording, f.image, parse_why("AL"), {true, 100});
  const std::string text = printed(f, chain);
  EXPECT_NE(text.find("      its address from DS [3], SI [4]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[3] DS = 1000h, as DOS's loader set it before the first step\n"),
            std::string::npos)
      << text;
  // SI from dec si, from mov si: the address's own chain.
  EXPECT_NE(text.find("[4] SI = 0019h, written by step 5:"), std::string::npos) << text;
  EXPECT_NE(text.find("[5] SI = 001Ah, written by step 1:"), std::string::npos) << text;
}

TEST(TheChain, ReadsTheZeroFlagAJumpReadsBackToItsStep) {
  const Fixture f = first_letter(false);
  const WhyChain chain = follow_why(f.recording, f.image, parse_why("ZF@6"));
  ASSERT_EQ(chain.nodes.size(), 2U);
  EXPECT_EQ(chain.nodes[0].writer, step_writer(5));
  EXPECT_EQ(chain.nodes[1].writer, step_writer(1));
  EXPECT_NE(printed(f, chain).find("[1] ZF = 0, written by step 5:\n      dec si"),
            std::string::npos);
}

// The real BIOS's INT passes the cell out of its call: the chain goes
// straight to the BIOS's stosb inside it, and on to AL in the program.
TEST(TheChain, GoesIntoTheRealBiosCallThatWroteIt) {
  const Fixture f = first_letter(true);
  const WhyChain chain = follow_why(f.recording, f.image, parse_why("screen:0,0"));
  ASSERT_GE(chain.nodes.size(), 2U);
  EXPECT_EQ(chain.nodes[0].writer, bios_writer(4, 1));
  EXPECT_EQ(chain.nodes[0].through_call, 4U);
  EXPECT_EQ(chain.nodes[1].writer, step_writer(3));
  const std::string text = printed(f, chain);
  EXPECT_NE(text.find("[1] B800:0000 = 41h 'A', written by BIOS step 2 of the call at step 4:\n"
                      "      and the call, int 0x10 in OUTCHAR, left it so\n"
                      "      stosb  F000:E123  int_10_fn0E.write\n"
                      "      video.inc:812  stosb\n"
                      "      from AL [2]\n"
                      "      at the address ES:DI = B800:0000\n"),
            std::string::npos)
      << text;
}

TEST(TheChain, EndsAtAPortNamedByItsCard) {
  const Fixture f = first_letter(true);
  Recording recording = f.recording;
  // The stosb writes what the IN read.
  recording.bios_steps[1].from[0].value = {read(reg(RegisterPart::AL), bios_writer(4, 0))};
  std::ostringstream out;
  print_why(out, f.program, recording, follow_why(recording, f.image, parse_why("B800:0")), 80);
  EXPECT_NE(out.str().find("from a read from port 3DAh, the CGA's status\n"), std::string::npos)
      << out.str();
}

// Past the node budget a chain says how many inputs it left, and never
// prints more nodes than the budget.
TEST(TheChain, KeepsToItsBudgetAndSaysWhatItLeftOut) {
  const Fixture f = first_letter(false);
  const WhyChain chain = follow_why(f.recording, f.image, parse_why("B800:0000"), {false, 2});
  EXPECT_EQ(chain.nodes.size(), 2U);
  EXPECT_EQ(chain.left_out, 2U);
  const std::string text = printed(f, chain);
  EXPECT_NE(text.find("from AL = 5Bh '[' (not followed), SI = 001Ah (not followed)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("2 inputs past the first 2 values are not followed: --why-all follows "
                      "every one."),
            std::string::npos)
      << text;
}

// A value read again where it was read before is the same node, named
// again by its number.
TEST(TheChain, NamesAValueReachedTwiceByOneNumber) {
  Fixture f = first_letter(false);
  // ZF from AL and SI of sub ax,si, and SI again: two roads to step 1.
  f.recording.steps[2].from[1].value.push_back(read(reg(RegisterPart::SI), step_writer(1)));
  const WhyChain chain = follow_why(f.recording, f.image, parse_why("ZF@4"));
  EXPECT_EQ(chain.nodes.size(), 3U);
  EXPECT_NE(printed(f, chain).find("from AL [2], SI [3], SI [3]"), std::string::npos)
      << printed(f, chain);
}

// A deep branch stops moving right, and every line keeps to 80 columns.
TEST(TheChain, StaysWithin80Columns) {
  Fixture f = first_letter(false);
  f.program.sources[0].lines[3] = "  " + std::string(200, 'x');
  f.program.routines[0].name = std::string(70, 'R');
  for (int depth = 0; depth < 30; ++depth) {
    f.recording.steps[2].from[0].value.push_back(read(reg(RegisterPart::SI), step_writer(1)));
  }
  for (const char* asked : {"B800:0000", "AL", "ZF@6"}) {
    for (const bool all : {false, true}) {
      std::istringstream text(
          printed(f, follow_why(f.recording, f.image, parse_why(asked),
                                {all, all ? MOST_WHY_NODES : SHOWN_WHY_NODES})));
      for (std::string line; std::getline(text, line);) {
        EXPECT_LE(line.size(), TERMINAL_COLUMNS) << line;
      }
    }
  }
  const std::string text = printed(f, follow_why(f.recording, f.image, parse_why("B800:0000")));
  EXPECT_NE(text.find("xxx...\n"), std::string::npos) << text;
}

} // namespace

namespace {

// A step named as a writer that gives no derivation for the location is
// said so, not passed over as if the chain had ended.
TEST(TheChain, SaysWhereTheRecordingGivesNoInputs) {
  Fixture f = first_letter(false);
  f.recording.steps[1].from.erase(f.recording.steps[1].from.begin());
  const std::string text = printed(f, follow_why(f.recording, f.image, parse_why("AL@4")));
  EXPECT_NE(text.find("   [2] AL = 5Bh '[', written by step 2:\n"
                      "         mov ax, 0x5b  1000:0101  START\n"
                      "         program/start.cpp:4  OUTCHAR(FIRST_LETTER + LETTERS - count);\n"
                      "         from what the recording does not say: it has no inputs for it\n"),
            std::string::npos)
      << text;
}

} // namespace

namespace {

// What a BIOS step reads that the INT's own entry wrote (SP, the frame) is
// the entry's, with the value the entry left and what it made it from, not
// what the call left.
TEST(TheChain, NamesTheIntsOwnEntryInsideTheCall) {
  Fixture f = first_letter(true);
  Recording& r = f.recording;
  const Writer entry{Writer::Kind::InterruptEntry, 4, 0};
  r.bios_steps[1].from[0].address[1] = read(reg(RegisterPart::SP), entry);
  r.steps[3].entry = {{reg(RegisterPart::SP), {read(reg(RegisterPart::SP), step_writer(2))}, {}}};
  r.steps[1].from.push_back({reg(RegisterPart::SP), {constant(0x5A2)}, {}});
  r.steps[1].after.sp = 0x5A2;
  r.steps[3].before.sp = 0x5A2;
  r.steps[3].after.sp = 0x5A2;
  r.bios_steps[0].before.sp = 0x59C;
  const WhyChain chain = follow_why(r, f.image, parse_why("B800:0000"), {true, 100});
  const std::string text = printed(f, chain);
  EXPECT_NE(text.find("[6] SP = 059Ch, written by the INT's entry into the BIOS at step 4:\n"
                      "         int 0x10  1000:0108  OUTCHAR\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("as the CPU pushes its frame, loads CS:IP, clears IF and TF\n"
                      "         from SP [7]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[7] SP = 05A2h, written by step 2:"), std::string::npos) << text;
  EXPECT_EQ(text.find("gives no inputs"), std::string::npos) << text;
}

} // namespace

namespace {

// A frame byte the call changed later is passed out of it by the INT; a
// BIOS step that read it before then read the entry's push, not that.
TEST(TheChain, NeverTakesTheEntrysPushForWhatTheCallLeft) {
  Fixture f = first_letter(true);
  const Location frame = byte_at(BASE + 0x5A0);
  Recording& r = f.recording;
  const Writer entry{Writer::Kind::InterruptEntry, 4, 0};
  r.steps[3].from.push_back({frame, {read(frame, bios_writer(4, 1))}, {}});
  r.steps[3].entry = {{frame, {constant(0x42)}, {}}};
  r.steps[3].before.ss = SEGMENT;
  r.steps[3].interrupt = InterruptEntry{0x10, 0x40, std::nullopt, {}};
  r.steps[3].interrupt->frame[0] = {0x5A0, 0x0042};
  r.bios_steps[0].from[0].value = {read(frame, entry)};
  r.bios_steps[0].reads = {{BASE + 0x5A0, {0x42}}};
  r.bios_steps[1].from[0].value = {read(reg(RegisterPart::AL), bios_writer(4, 0))};
  const std::string text = printed(f, follow_why(r, f.image, parse_why("B800:0000")));
  EXPECT_NE(text.find("[3] 1000:05A0 = 42h 'B', written by the INT's entry into the BIOS at "
                      "step 4:\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("from the constant 42h"), std::string::npos) << text;
}

} // namespace

namespace {

// DS:SI is the address only where it is the byte read: [si+2] is named by
// its registers alone; BL and BH are BX.
TEST(TheAddress, IsNamedAsSegmentAndOffsetOnlyWhereTheyAreIt) {
  Fixture f = first_letter(false);
  f.recording.steps[6].before.si = 0x10E;
  std::string text = printed(f, follow_why(f.recording, f.image, parse_why("AL")));
  EXPECT_NE(text.find("      its address from DS = 1000h, SI = 010Eh\n"), std::string::npos)
      << text;
  f.recording.steps[6].before.bx = 0x110;
  f.recording.steps[6].from[0].address = {read(reg(RegisterPart::DS), {Writer::Kind::Loader, 0, 0}),
                                          read(reg(RegisterPart::BL), step_writer(5)),
                                          read(reg(RegisterPart::BH), step_writer(5))};
  text = printed(f, follow_why(f.recording, f.image, parse_why("AL")));
  EXPECT_NE(text.find("      its address from DS = 1000h, BX = 0110h\n"), std::string::npos)
      << text;
}

} // namespace
