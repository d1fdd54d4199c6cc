// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "recorded_fixture.h"
#include "terminal_view.h"

namespace {

struct View {
  std::vector<std::string> run;   // the lines before the blank one
  std::vector<std::string> costs; // the table's rows, less its heading and total
  std::string total;
};

View print(const Recorded& recorded, bool every_instruction) {
  std::ostringstream out;
  print_run(out, recorded.program, recorded.recording, every_instruction);
  std::istringstream in(out.str());
  View view;
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    view.run.push_back(line);
  }
  std::getline(in, line); // the heading
  while (std::getline(in, line)) {
    view.costs.push_back(line);
  }
  if (!view.costs.empty()) {
    view.total = view.costs.back();
    view.costs.pop_back();
  }
  return view;
}

std::string place_of(const ProgramCode& program, const CodeInstruction& instruction) {
  return program.sources[instruction.source].path + ":" + std::to_string(instruction.line);
}

// By default a line per BIOS or DOS call, each at its step, the last the
// end; its columns line up whatever the chain of routines.
TEST(TerminalView, ShowsALinePerCall) {
  const Recorded recorded = record();
  const std::vector<ServiceRecord>& calls = recorded.recording.calls;
  const View view = print(recorded, false);
  ASSERT_EQ(view.run.size(), calls.size());
  const std::size_t stack_column = view.run.front().find(" stack ");
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& line = view.run[i];
    std::istringstream fields(line);
    std::string call;
    std::size_t number = 0;
    std::string step;
    std::size_t at = 0;
    ASSERT_TRUE(fields >> call >> number >> step >> at) << line;
    EXPECT_EQ(call, "call") << line;
    EXPECT_EQ(step, "step") << line;
    EXPECT_EQ(number, i + 1) << line;
    EXPECT_EQ(at, calls[i].step) << line;
    EXPECT_EQ(line.find(" stack "), stack_column) << line;
  }
  EXPECT_TRUE(view.run.back().ends_with("end, return code 0")) << view.run.back();
}

// With every instruction a line per step, at its CS:IP, ending with the
// source line that made it, in one column whatever came before it; the
// careless BIOS changes the most registers at once.
TEST(TerminalView, ShowsALinePerInstructionWithItsSourceLine) {
  for (const bool careless_bios : {false, true}) {
    const Recorded recorded = record({.careless_bios = careless_bios});
    const std::vector<Step>& steps = recorded.recording.steps;
    const View view = print(recorded, true);
    ASSERT_EQ(view.run.size(), steps.size());
    std::set<std::size_t> place_columns;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string& line = view.run[i];
      char address[16];
      std::snprintf(address, sizeof address, "  %04X:%04X  ", steps[i].before.cs,
                    steps[i].before.ip);
      EXPECT_NE(line.find(address), std::string::npos) << line;
      const std::string place = place_of(recorded.program, recorded.program.code[steps[i].code]);
      ASSERT_TRUE(line.ends_with("  " + place)) << line;
      place_columns.insert(line.size() - place.size());
    }
    EXPECT_EQ(place_columns.size(), 1U) << "careless BIOS: " << careless_bios;
  }
}

// The table after either view: a row per source line that made code, whose
// bytes add up to the code the map gives the image and whose instructions
// add up to the run; OUTCHAR's first line runs once for each teletype call.
TEST(TerminalView, EndsWithWhatEachSourceLineCost) {
  const Recorded recorded = record();
  const ProgramCode& program = recorded.program;
  std::set<std::string> places;
  for (const CodeInstruction& instruction : program.code) {
    places.insert(place_of(program, instruction));
  }
  const auto outchar = std::ranges::find(program.routines, "OUTCHAR", &Routine::name);
  ASSERT_NE(outchar, program.routines.end());
  const std::string outchar_place =
      place_of(program, program.code[program.instruction_at(outchar->start)]);
  std::size_t teletype_calls = 0;
  for (const ServiceRecord& call : recorded.recording.calls) {
    teletype_calls += call.character ? 1 : 0;
  }
  const std::size_t code_bytes = program.routines.back().end - program.routines.front().start;

  for (const bool every_instruction : {false, true}) {
    const View view = print(recorded, every_instruction);
    std::set<std::string> listed;
    std::size_t bytes = 0;
    std::size_t instructions = 0;
    for (const std::string& row : view.costs) {
      std::istringstream fields(row);
      std::string place;
      std::size_t row_bytes = 0;
      std::size_t runs = 0;
      std::size_t row_instructions = 0;
      ASSERT_TRUE(fields >> place >> row_bytes >> runs >> row_instructions) << row;
      listed.insert(place);
      EXPECT_GT(row_bytes, 0U) << row;
      EXPECT_LE(runs, row_instructions) << row;
      if (place == outchar_place) {
        EXPECT_EQ(runs, teletype_calls) << row;
      }
      bytes += row_bytes;
      instructions += row_instructions;
    }
    EXPECT_EQ(listed, places);
    EXPECT_EQ(bytes, code_bytes);
    EXPECT_EQ(instructions, recorded.recording.run.instructions);
    std::istringstream total(view.total);
    std::string all;
    std::size_t total_bytes = 0;
    std::size_t total_instructions = 0;
    ASSERT_TRUE(total >> all >> total_bytes >> total_instructions) << view.total;
    EXPECT_EQ(all, "all");
    EXPECT_EQ(total_bytes, code_bytes);
    EXPECT_EQ(total_instructions, recorded.recording.run.instructions);
  }
}

} // namespace
