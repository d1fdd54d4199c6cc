// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture/expected_run.h"
#include "gzip_size.h"
#include "image_layout.h"
#include "recorded_fixture.h"
#include "teletype_screen.h"
#include "trace_budget.h"
#include "trace_json.h"

namespace {

// The calls as the fixture lists them: BX only where the program sets it.
std::vector<ServiceCall> as_the_fixture_lists_them(const std::vector<ServiceRecord>& calls,
                                                   const std::vector<ServiceCall>& expected) {
  std::vector<ServiceCall> listed;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ServiceCall call{calls[i].interrupt, calls[i].registers.ax, calls[i].registers.bx};
    if (i < expected.size() && !expected[i].bx) {
      call.bx.reset();
    }
    listed.push_back(call);
  }
  return listed;
}

struct Choice {
  const char* name;
  friend void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }
  Processor processor;
  bool careless_bios;
};

class RecordedRun : public testing::TestWithParam<Choice> {};

// The recording is the run the image tests check: as many instructions as
// the emulated PC runs without the recorder, each of them a step, the
// expected calls in order, and DOS's end with return code 0.
TEST_P(RecordedRun, IsTheEmulatedPcsOwnRun) {
  const Choice& choice = GetParam();
  const Recorded recorded = record({choice.processor, choice.careless_bios});
  PcSetup setup;
  setup.processor = choice.processor;
  setup.careless_bios = choice.careless_bios;
  const PcRun unwatched = run_image(recorded.image, ALPHAMSG_LAYOUT, setup);
  ASSERT_EQ(unwatched.fault, "");

  const Recording& recording = recorded.recording;
  EXPECT_EQ(recording.steps.size(), unwatched.instructions);
  const std::vector<ServiceCall> expected = expected_run();
  EXPECT_EQ(as_the_fixture_lists_them(recording.calls, expected), expected);
  ASSERT_FALSE(recording.calls.empty());
  EXPECT_TRUE(recording.calls.back().ended);
  EXPECT_EQ(recording.calls.back().return_code, 0);
  EXPECT_EQ(recording.calls.back().step, recording.steps.size());
  // Each call is the step that ran an INT, and names it.
  for (std::size_t i = 0; i < recording.calls.size(); ++i) {
    const Step& step = recording.steps[recording.calls[i].step - 1];
    EXPECT_EQ(recorded.program.code[step.code].mnemonic, "int");
    EXPECT_EQ(step.call, i);
  }
  // Every step starts where the one before left off.
  for (std::size_t i = 1; i < recording.steps.size(); ++i) {
    ASSERT_EQ(register_values(recording.steps[i].before),
              register_values(recording.steps[i - 1].after))
        << "step " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, RecordedRun,
                         testing::Values(Choice{"On8086", Processor::I8086, false},
                                         Choice{"On80286", Processor::I80286, false},
                                         Choice{"On80386", Processor::I80386, false},
                                         Choice{"OnVirtual8086", Processor::I80386Virtual8086,
                                                false},
                                         Choice{"CarelessBiosOn8086", Processor::I8086, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each routine's code is made by its own source, at lines that hold text;
// its first instruction by the line that opens it, or, where the routine
// has no prologue, by its first statement.
TEST(RecordedCode, EachRoutineMapsToLinesOfItsOwnSource) {
  const Recorded recorded = record();
  const ProgramCode& program = recorded.program;
  struct MadeBy {
    std::string routine;
    std::string path;
    std::string first_line_holds;
  };
  const std::vector<MadeBy> made_by{{"entry", "platform/dos/entry.asm", "mov sp,"},
                                    {"START", "program/start.cpp", "CLRSCR();"},
                                    {"OUTCHAR", "console/outchar.cpp", "video_service_with_bx("},
                                    {"NEWLINE", "console/outchar.cpp", "OUTCHAR(LINE_FEED);"},
                                    {"MSGDISP", "console/msgdisp.cpp", "void MSGDISP("},
                                    {"CLRSCR", "console/clrscr.cpp", "platform::video_service("}};
  for (const auto& [name, path, first_line_holds] : made_by) {
    const auto routine = std::ranges::find(program.routines, name, &Routine::name);
    ASSERT_NE(routine, program.routines.end()) << name;
    const auto index = static_cast<std::size_t>(routine - program.routines.begin());
    std::size_t instructions = 0;
    for (const CodeInstruction& instruction : program.code) {
      if (instruction.routine != index) {
        continue;
      }
      const SourceFile& source = program.sources[instruction.source];
      if (instructions++ == 0 && instruction.line <= source.lines.size()) {
        EXPECT_NE(source.lines[instruction.line - 1].find(first_line_holds), std::string::npos)
            << name << " starts at " << path << ":" << instruction.line;
      }
      EXPECT_EQ(source.path, path) << name << " at " << instruction.ip;
      ASSERT_GE(instruction.line, 1U);
      ASSERT_LE(instruction.line, source.lines.size());
      EXPECT_NE(source.lines[instruction.line - 1].find_first_not_of(" \t"), std::string::npos)
          << path << ":" << instruction.line << " is blank";
    }
    EXPECT_GT(instructions, 0U) << name;
  }
  // The routines cover the code, in address order, with no byte left out.
  std::uint32_t next = program.code.front().ip;
  for (const CodeInstruction& instruction : program.code) {
    EXPECT_EQ(instruction.ip, next);
    EXPECT_GE(instruction.ip, program.routines[instruction.routine].start);
    next = instruction.ip + static_cast<std::uint32_t>(instruction.bytes.size());
    EXPECT_LE(next, program.routines[instruction.routine].end);
  }
  EXPECT_EQ(next, program.routines.back().end);
}

// The screen the teletype calls leave at the last step: the five lines,
// each on its own row from the top, and nothing else.
TEST(RecordedScreen, AtTheLastStepIsTheFiveLines) {
  const Recorded recorded = record();
  std::vector<std::string> expected(TeletypeScreen::ROWS,
                                    std::string(TeletypeScreen::COLUMNS, ' '));
  const std::string display = expected_display();
  std::size_t row = 0;
  for (std::size_t at = 0, end = 0; (end = display.find("\n\r", at)) != std::string::npos;
       at = end + 2, ++row) {
    expected[row].replace(0, end - at, display.substr(at, end - at));
  }
  ASSERT_EQ(row, 5U);
  EXPECT_EQ(recorded.recording.screen, expected);
  ASSERT_FALSE(recorded.recording.calls.empty());
  const ServiceRecord& last = recorded.recording.calls.back();
  EXPECT_EQ(last.cursor_row, 5);
  EXPECT_EQ(last.cursor_column, 0);
}

// The default run's JSON: within its budget compressed, the same bytes
// each time, and naming no folder of the machine that made it.
TEST(RecordedJson, IsWithinItsBudgetTheSameEachTimeAndNamesNoFolder) {
  const Recorded first = record();
  const Recorded second = record();
  const std::string json = trace_json("ALPHAMSG.COM", first.image, first.program, first.recording);
  EXPECT_EQ(json, trace_json("ALPHAMSG.COM", second.image, second.program, second.recording));
  const std::optional<std::size_t> compressed = gzip_size(json);
  ASSERT_TRUE(compressed.has_value());
  EXPECT_LE(*compressed, TRACE_JSON_GZIP_BUDGET);
  EXPECT_EQ(json.find(ALPHAMSG_SOURCE_DIR), std::string::npos);
  EXPECT_EQ(json.find(ALPHAMSG_OBJECTS), std::string::npos);
  EXPECT_NE(json.find("\"steps\":[\n{\"code\":0,"), std::string::npos);
}

} // namespace
