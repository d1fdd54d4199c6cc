// SPDX-License-Identifier: MIT
// Every instruction of the image against the statement that made it, and
// how the two compiles' line records are read into one mark.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "line_marks.h"
#include "recorded_fixture.h"
#include "terminal_view.h"
#include "trace_error.h"
#include "trace_json.h"

namespace {

struct Made {
  const char* routine;
  const char* mnemonic;
  const char* path;
  unsigned line;
  const char* statement; // the line's text, blanks around it left out
};

constexpr const char* ENTRY = "platform/dos/entry.asm";
constexpr const char* START = "program/start.cpp";
constexpr const char* OUTCHAR = "console/outchar.cpp";
constexpr const char* MSGDISP = "console/msgdisp.cpp";
constexpr const char* CLRSCR = "console/clrscr.cpp";

// In address order, every instruction, the one that never runs (int 20h)
// among them. A routine with no prologue gives its opening line no code;
// MSGDISP's for enters at its test, from its first line.
const std::vector<Made> EVERY_INSTRUCTION{
    {"entry", "mov", ENTRY, 34, "mov sp, stack_top"},
    {"entry", "cld", ENTRY, 35, "cld"},
    {"START", "call", START, 18, "CLRSCR();"},
    {"START", "mov", START, 23, "unsigned count = LETTERS;"},
    {"START", "mov", START, 25, "OUTCHAR(FIRST_LETTER + LETTERS - count);"},
    {"START", "sub", START, 25, "OUTCHAR(FIRST_LETTER + LETTERS - count);"},
    {"START", "call", START, 25, "OUTCHAR(FIRST_LETTER + LETTERS - count);"},
    {"START", "dec", START, 26, "} while (--count != 0);"},
    {"START", "jne", START, 26, "} while (--count != 0);"},
    {"START", "call", START, 27, "NEWLINE();"},
    {"START", "mov", START, 30, "const MessageText* text = MESSAGES + MSG1;"},
    {"START", "mov", START, 32, "MSGDISP(*text);"},
    {"START", "call", START, 32, "MSGDISP(*text);"},
    {"START", "add", START, 33, "} while (++text <= MESSAGES + MSG4);"},
    {"START", "cmp", START, 33, "} while (++text <= MESSAGES + MSG4);"},
    {"START", "jbe", START, 33, "} while (++text <= MESSAGES + MSG4);"},
    {"START", "mov", START, 35, "platform::dos_end_program(END_PROGRAM, RETURN_CODE);"},
    {"START", "int", START, 35, "platform::dos_end_program(END_PROGRAM, RETURN_CODE);"},
    {"START", "int", START, 35, "platform::dos_end_program(END_PROGRAM, RETURN_CODE);"},
    {"NEWLINE", "mov", OUTCHAR, 18, "OUTCHAR(LINE_FEED);"},
    {"NEWLINE", "call", OUTCHAR, 18, "OUTCHAR(LINE_FEED);"},
    {"NEWLINE", "mov", OUTCHAR, 19, "OUTCHAR(CARRIAGE_RETURN);"},
    {"OUTCHAR", "mov", OUTCHAR, 23, ""},
    {"OUTCHAR", "mov", OUTCHAR, 23, ""},
    {"OUTCHAR", "push", OUTCHAR, 23, ""},
    {"OUTCHAR", "push", OUTCHAR, 23, ""},
    {"OUTCHAR", "int", OUTCHAR, 23, ""},
    {"OUTCHAR", "pop", OUTCHAR, 23, ""},
    {"OUTCHAR", "pop", OUTCHAR, 23, ""},
    {"OUTCHAR", "cld", OUTCHAR, 23, ""},
    {"OUTCHAR", "ret", OUTCHAR, 24, "}"},
    {"MSGDISP", "push", MSGDISP, 4, "void MSGDISP(Text text) {"},
    {"MSGDISP", "mov", MSGDISP, 11, "for (Text position = text; // from the first Character"},
    {"MSGDISP", "jmp", MSGDISP, 11, "for (Text position = text; // from the first Character"},
    {"MSGDISP", "xor", MSGDISP, 14, "OUTCHAR(*position);"},
    {"MSGDISP", "call", MSGDISP, 14, "OUTCHAR(*position);"},
    {"MSGDISP", "inc", MSGDISP, 13, "++position) {"},
    {"MSGDISP", "mov", MSGDISP, 12, "*position != 0;       // before each write"},
    {"MSGDISP", "test", MSGDISP, 12, "*position != 0;       // before each write"},
    {"MSGDISP", "jne", MSGDISP, 12, "*position != 0;       // before each write"},
    {"MSGDISP", "call", MSGDISP, 16, "NEWLINE();"},
    {"MSGDISP", "pop", MSGDISP, 17, "}"},
    {"MSGDISP", "ret", MSGDISP, 17, "}"},
    {"CLRSCR", "mov", CLRSCR, 14, "platform::video_service(FUNCTION_20H, 0x00);"},
    {"CLRSCR", "push", CLRSCR, 14, "platform::video_service(FUNCTION_20H, 0x00);"},
    {"CLRSCR", "push", CLRSCR, 14, "platform::video_service(FUNCTION_20H, 0x00);"},
    {"CLRSCR", "int", CLRSCR, 14, "platform::video_service(FUNCTION_20H, 0x00);"},
    {"CLRSCR", "pop", CLRSCR, 14, "platform::video_service(FUNCTION_20H, 0x00);"},
    {"CLRSCR", "pop", CLRSCR, 14, "platform::video_service(FUNCTION_20H, 0x00);"},
    {"CLRSCR", "cld", CLRSCR, 14, "platform::video_service(FUNCTION_20H, 0x00);"},
    {"CLRSCR", "ret", CLRSCR, 15, "}"},
};

// OUTCHAR's one statement, too long for a row above.
constexpr const char* OUTCHAR_STATEMENT =
    "platform::video_service_with_bx(TELETYPE_OUTPUT, static_cast<Character>(c), "
    "PAGE_0_LIGHT_GREY);";

std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

TEST(SourceMarks, EveryInstructionIsMarkedAgainstTheStatementThatMadeIt) {
  const Recorded recorded = record();
  const ProgramCode& program = recorded.program;
  ASSERT_EQ(program.code.size(), EVERY_INSTRUCTION.size());
  for (std::size_t i = 0; i < program.code.size(); ++i) {
    const CodeInstruction& instruction = program.code[i];
    const Made& made = EVERY_INSTRUCTION[i];
    const SourceFile& source = program.sources[instruction.source];
    const std::string where = source.path + ":" + std::to_string(instruction.line) + " " +
                              instruction.text + " (instruction " + std::to_string(i + 1) + ")";
    EXPECT_EQ(program.routines[instruction.routine].name, made.routine) << where;
    EXPECT_EQ(instruction.mnemonic, made.mnemonic) << where;
    EXPECT_EQ(source.path, made.path) << where;
    EXPECT_EQ(instruction.line, made.line) << where;
    EXPECT_EQ(instruction.line_end, instruction.line) << where << ": one line, not a range";
    ASSERT_GE(instruction.line, 1U) << where;
    ASSERT_LE(instruction.line, source.lines.size()) << where;
    const std::string statement = *made.statement == '\0' ? OUTCHAR_STATEMENT : made.statement;
    EXPECT_EQ(trimmed(source.lines[instruction.line - 1]), statement) << where;
  }
}

std::size_t times(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// The image has no range; one made in its description shows how each view
// writes it: the JSON with line_end, the terminal views as L-E.
TEST(SourceMarks, ARangeIsWrittenAsOne) {
  Recorded recorded = record();
  const std::string one_line =
      trace_json("ALPHAMSG.COM", recorded.image, recorded.program, recorded.recording);
  EXPECT_EQ(times(one_line, "line_end"), 0U);
  CodeInstruction& first = recorded.program.code.front(); // the entry's mov sp
  ASSERT_EQ(first.line, 34U);
  first.line_end = 35;
  const std::string json =
      trace_json("ALPHAMSG.COM", recorded.image, recorded.program, recorded.recording);
  EXPECT_EQ(times(json, "\"line_end\""), 1U);
  EXPECT_EQ(times(json, "\"line\":34,\"line_end\":35,"), 1U);
  std::ostringstream terminal;
  print_run(terminal, recorded.program, recorded.recording,
            {.every_instruction = true, .wide = true});
  // The instruction's row and the cost table's.
  EXPECT_EQ(times(terminal.str(), "platform/dos/entry.asm:34-35"), 2U) << terminal.str();
  // Line 34 made code, in the range: no row of the cost table says it made none.
  EXPECT_EQ(times(terminal.str(), "platform/dos/entry.asm:34 "), 0U) << terminal.str();
}

// Lines numbered down from LINES_DOWN_FROM, as the second compile gives them.
unsigned down(unsigned line) {
  return LINES_DOWN_FROM - line;
}

struct MergeCase {
  const char* name;
  std::map<std::uint32_t, unsigned> lines;
  std::map<std::uint32_t, unsigned> lines_down;
  LineMarks marks;
};

class MergedMarks : public testing::TestWithParam<MergeCase> {};

TEST_P(MergedMarks, NameTheLaterLineOrTheRange) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(merge_line_marks(c.lines, c.lines_down), c.marks);
}

INSTANTIATE_TEST_SUITE_P(
    LineRecords, MergedMarks,
    testing::Values(
        MergeCase{
            "Agree", {{0, 4}, {1, 5}}, {{0, down(4)}, {1, down(5)}}, {{0, {4, 4}}, {1, {5, 5}}}},
        // A routine with no prologue: its opening line 13 and its statement
        // 14 share offset 0; the object keeps 13, its second compile 14.
        MergeCase{"OpeningLineAndStatementShareAnOffset",
                  {{0, 13}, {12, 15}},
                  {{0, down(14)}, {12, down(15)}},
                  {{0, {14, 14}}, {12, {15, 15}}}},
        MergeCase{"TheOtherWayRoundIsARange", {{0, 20}}, {{0, down(18)}}, {{0, {18, 20}}}},
        // A record only one of them gives still starts a mark.
        MergeCase{
            "ARecordInOneOnly", {{0, 4}, {3, 6}}, {{0, down(4)}}, {{0, {4, 4}}, {3, {4, 6}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergedMarks, CodeWithoutALineInOneOfThemIsAnError) {
  EXPECT_THROW(merge_line_marks({{0, 4}}, {{2, down(4)}}), TraceError);
}

} // namespace
