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
  std::vector<std::string> table; // the cost table, its heading first
  std::vector<std::string> all;
};

View print(const ProgramCode& program, const Recording& recording, const ViewChoice& choice) {
  std::ostringstream out;
  print_run(out, program, recording, choice);
  std::istringstream in(out.str());
  View view;
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    view.all.push_back(line);
    if (line.empty()) {
      table = true;
    } else {
      (table ? view.table : view.run).push_back(line);
    }
  }
  return view;
}

View print(const Recorded& recorded, const ViewChoice& choice) {
  return print(recorded.program, recorded.recording, choice);
}

std::string place_of(const ProgramCode& program, const CodeInstruction& instruction) {
  return program.sources[instruction.source].path + ":" + std::to_string(instruction.line);
}

// A step's line starts with its number, right-aligned in 6 columns; what
// does not fit beside it follows on lines indented past them.
bool is_step_line(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first < 6 && std::isdigit(static_cast<unsigned char>(line[first])) != 0;
}

// Both views and the table fit a terminal's 80 columns by default, on the
// careless BIOS too, which changes the most registers at once; wide, the
// call lines name CX and DX as well and run past 80.
TEST(TerminalView, FitsEightyColumnsUnlessWide) {
  for (const bool careless_bios : {false, true}) {
    const Recorded recorded = record({.careless_bios = careless_bios});
    for (const bool every_instruction : {false, true}) {
      for (const std::string& line : print(recorded, {every_instruction, false}).all) {
        EXPECT_LE(line.size(), TERMINAL_COLUMNS) << line;
      }
    }
  }
  const View wide = print(record(), {false, true});
  EXPECT_GT(wide.run.front().size(), TERMINAL_COLUMNS) << wide.run.front();
  EXPECT_NE(wide.run.front().find(" CX=0000h DX=0000h"), std::string::npos) << wide.run.front();
}

// On the real BIOS each instruction's writes outside the stack are named
// as linear addresses, their bytes spaced in address order: the cursor's
// word at 0040:0050 after the first character, column 1 of row 0, is
// "linear 00450h=01 00", never "00450h=0100", which reads as row 1. Every
// line still fits 80 columns.
TEST(TerminalView, NamesLinearAddressesAndSpacesTheirBytes) {
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
  }
  const Recorded recorded = record({.real_bios = true});
  const View view = print(recorded, {true, false});
  std::size_t cursor_writes = 0;
  for (const std::string& line : view.all) {
    EXPECT_LE(line.size(), TERMINAL_COLUMNS) << line;
    cursor_writes += line.find("linear 00450h=01 00") != std::string::npos ? 1 : 0;
    EXPECT_EQ(line.find("00450h=0100"), std::string::npos) << line;
    const std::size_t equals = line.find("h=");
    if (equals != std::string::npos && line.size() > equals + 4) {
      EXPECT_EQ(line[equals + 4], ' ') << line; // "h=01 00", one byte and a space
    }
  }
  // The program's INT step, which holds the call's writes, and the BIOS's
  // own mov that makes it.
  EXPECT_EQ(cursor_writes, 2U);
}

// By default a heading and a line per BIOS or DOS call, each at its step,
// with the character of each teletype call, the last the end, and the
// legend of NEWLINE's running on into OUTCHAR; its columns line up
// whatever the chain of routines.
TEST(TerminalView, ShowsALinePerCallWithItsCharacter) {
  const Recorded recorded = record();
  const std::vector<ServiceRecord>& calls = recorded.recording.calls;
  const View view = print(recorded, {});
  ASSERT_EQ(view.run.size(), calls.size() + 3);
  const std::string& heading = view.run.front();
  const std::size_t char_column = heading.find("char");
  const std::size_t chain_column = heading.find("routines");
  ASSERT_NE(char_column, std::string::npos) << heading;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& line = view.run[i + 1];
    std::istringstream fields(line);
    std::size_t number = 0;
    std::size_t step = 0;
    std::size_t stack = 0;
    std::string interrupt;
    std::string ax;
    ASSERT_TRUE(fields >> number >> step >> stack >> interrupt >> ax) << line;
    EXPECT_EQ(number, i + 1) << line;
    EXPECT_EQ(step, calls[i].step) << line;
    char expected_ax[8];
    std::snprintf(expected_ax, sizeof expected_ax, "%04X", calls[i].registers.ax);
    EXPECT_EQ(ax, expected_ax) << line;
    std::string character = line.substr(char_column, chain_column - char_column);
    character.erase(character.find_last_not_of(' ') + 1);
    if (calls[i].character) {
      const unsigned char c = *calls[i].character;
      const std::string shown = c == 0x0A   ? "LF"
                                : c == 0x0D ? "CR"
                                            : "'" + std::string(1, static_cast<char>(c)) + "'";
      EXPECT_EQ(character, shown) << line;
    } else {
      EXPECT_EQ(character, "") << line;
    }
    EXPECT_NE(line.substr(chain_column).find("START"), std::string::npos) << line;
    // The LF is OUTCHAR called by NEWLINE; the CR is NEWLINE's call, run
    // on into OUTCHAR; the rest OUTCHAR called from outside NEWLINE.
    const std::string chain = line.substr(chain_column);
    const char* routine = !calls[i].character           ? nullptr
                          : *calls[i].character == 0x0A ? "NEWLINE > OUTCHAR"
                          : *calls[i].character == 0x0D ? "NEWLINE->OUTCHAR"
                                                        : "> OUTCHAR";
    if (routine != nullptr) {
      EXPECT_TRUE(chain.ends_with(routine)) << line;
      EXPECT_EQ(chain.find("NEWLINE") != std::string::npos, *calls[i].character < 0x20) << line;
    }
  }
  EXPECT_TRUE(view.run[calls.size()].ends_with("end, return code 0")) << view.run[calls.size()];
  EXPECT_TRUE(
      view.run[calls.size() + 1].starts_with("A->B: the call went to A, which ran on into B"))
      << view.run[calls.size() + 1];
}

// With every instruction a line per step at its CS:IP, below the line
// naming the source line that made it, with the registers and memory it
// changed; wide, the source line ends each step's line, in one column.
TEST(TerminalView, ShowsALinePerInstructionWithItsSourceLine) {
  for (const bool careless_bios : {false, true}) {
    const Recorded recorded = record({.careless_bios = careless_bios});
    const std::vector<Step>& steps = recorded.recording.steps;
    const View view = print(recorded, {true, false});
    std::string place;
    std::size_t step = 0;
    std::size_t junk = 0; // the careless BIOS's writes below SP, one per teletype call
    for (const std::string& line : view.run) {
      if (!line.starts_with(" ")) {
        place = line.substr(0, line.find("  "));
        continue;
      }
      junk += line.find(std::to_string(CARELESS_BIOS_STACK) + " bytes at SS:") != std::string::npos;
      if (!is_step_line(line)) {
        continue; // what the step changed, past the first line's room
      }
      ASSERT_LT(step, steps.size()) << line;
      char address[16];
      std::snprintf(address, sizeof address, "  %04X:%04X  ", steps[step].before.cs,
                    steps[step].before.ip);
      EXPECT_NE(line.find(address), std::string::npos) << line;
      EXPECT_EQ(place, place_of(recorded.program, recorded.program.code[steps[step].code]))
          << "step " << step + 1;
      ++step;
    }
    EXPECT_EQ(step, steps.size());
    EXPECT_EQ(junk > 0, careless_bios) << junk;

    const View wide = print(recorded, {true, true});
    ASSERT_EQ(wide.run.size(), steps.size());
    std::set<std::size_t> place_columns;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string& line = wide.run[i];
      const std::string at = place_of(recorded.program, recorded.program.code[steps[i].code]);
      ASSERT_TRUE(line.ends_with("  " + at)) << line;
      place_columns.insert(line.size() - at.size());
    }
    EXPECT_EQ(place_columns.size(), 1U) << "careless BIOS: " << careless_bios;
  }
}

struct TableRow {
  std::string place;
  std::string bytes;
  std::vector<std::string> counts; // runs, own, +calls, cycles, us, where given
  std::string text;
};

// The wide table's rows, less its heading and the notes under it, read by
// the heading's columns: the place, then bytes, runs, own, +calls, cycles
// and microseconds, right-aligned, then the text.
std::vector<TableRow> table_rows(const View& view) {
  std::vector<TableRow> rows;
  const std::string& heading = view.table.front();
  const std::size_t numbers = heading.find("bytes") - 1;
  const std::size_t text = heading.find("text");
  for (std::size_t i = 1; i < view.table.size(); ++i) {
    const std::string& line = view.table[i];
    if (line.starts_with("own:")) {
      break;
    }
    TableRow row;
    std::istringstream place(line.substr(0, numbers));
    place >> row.place;
    std::istringstream fields(line.substr(numbers, text - numbers));
    fields >> row.bytes;
    for (std::string count; fields >> count;) {
      row.counts.push_back(count);
    }
    row.text = line.size() > text ? line.substr(text) : "";
    rows.push_back(row);
  }
  return rows;
}

// The table after either view: a row per source line that made code, whose
// bytes add up to the code the map gives the image and whose own
// instructions add up to the run; a call's line counts the instructions of
// what it called in +calls; the lines that made no code are listed with
// "-", and the texts' lines with their bytes.
TEST(TerminalView, EndsWithWhatEachSourceLineCost) {
  const Recorded recorded = record();
  const ProgramCode& program = recorded.program;
  std::set<std::string> code_places;
  for (const CodeInstruction& instruction : program.code) {
    code_places.insert(place_of(program, instruction));
  }
  const std::size_t code_bytes = program.routines.back().end - program.routines.front().start;
  // The steps CLRSCR's code runs, which its one call runs.
  const auto clrscr = std::ranges::find(program.routines, "CLRSCR", &Routine::name);
  ASSERT_NE(clrscr, program.routines.end());
  const auto clrscr_index = static_cast<std::size_t>(clrscr - program.routines.begin());
  std::size_t in_clrscr = 0;
  std::string clrscr_call;
  for (const Step& step : recorded.recording.steps) {
    const CodeInstruction& instruction = program.code[step.code];
    in_clrscr += instruction.routine == clrscr_index ? 1 : 0;
    // A near call, E8 and its displacement from the next instruction.
    if (instruction.bytes.size() == 3 && instruction.bytes[0] == 0xE8) {
      const auto displacement =
          static_cast<std::int16_t>(instruction.bytes[1] | instruction.bytes[2] << 8);
      if (((instruction.ip + 3 + displacement) & 0xFFFF) == clrscr->start) {
        clrscr_call = place_of(program, instruction);
      }
    }
  }
  ASSERT_FALSE(clrscr_call.empty());

  const std::vector<TableRow> rows = table_rows(print(recorded, {false, true}));
  std::set<std::string> listed;
  std::size_t bytes = 0;
  std::size_t instructions = 0;
  std::size_t no_code = 0;
  std::vector<std::string> data;
  std::size_t data_bytes = 0;
  std::uint64_t cycles = 0;
  for (const TableRow& row : rows) {
    if (row.place == "code" || row.place == "data") {
      continue;
    }
    if (row.bytes == "-") {
      EXPECT_TRUE(row.counts.empty()) << row.place;
      EXPECT_EQ(code_places.count(row.place), 0U) << row.place;
      ++no_code;
    } else if (row.counts.empty()) {
      data.push_back(row.text.substr(0, row.text.find(':')));
      data_bytes += std::stoul(row.bytes);
    } else {
      ASSERT_EQ(row.counts.size(), 5U) << row.place;
      const std::size_t runs = std::stoul(row.counts[0]);
      const std::size_t own = std::stoul(row.counts[1]);
      const std::size_t with_calls = std::stoul(row.counts[2]);
      EXPECT_GT(std::stoul(row.bytes), 0U) << row.place;
      EXPECT_LE(runs, own) << row.place;
      EXPECT_LE(own, with_calls) << row.place;
      if (row.place == clrscr_call) {
        EXPECT_EQ(with_calls, own + in_clrscr) << row.place;
      }
      listed.insert(row.place);
      bytes += std::stoul(row.bytes);
      instructions += own;
      cycles += std::stoull(row.counts[3]);
    }
  }
  EXPECT_EQ(listed, code_places);
  EXPECT_EQ(bytes, code_bytes);
  EXPECT_EQ(instructions, recorded.recording.run.instructions);
  EXPECT_GT(no_code, 0U);
  EXPECT_EQ(data, (std::vector<std::string>{"MSG1", "MSG2", "MSG3", "MSG4"}));
  EXPECT_EQ(data_bytes, 64U);
  const auto total = std::ranges::find(rows, "code", &TableRow::place);
  ASSERT_NE(total, rows.end());
  EXPECT_EQ(total->bytes, std::to_string(code_bytes));
  ASSERT_EQ(total->counts.size(), 3U);
  EXPECT_EQ(total->counts[0], std::to_string(instructions));
  // The cycles add up to the run's, which counts the program's alone here.
  EXPECT_EQ(cycles, recorded.recording.run.cycles);
  EXPECT_EQ(total->counts[1], std::to_string(cycles));
  // And say that the model BIOS's time inside the calls is not.
  const View view = print(recorded, {false, false});
  EXPECT_TRUE(std::ranges::any_of(view.table, [](const std::string& line) {
    return line.find("not counted: the model BIOS") != std::string::npos;
  }));
}

// A made-up run whose chain of routines is over 200 characters long and
// whose source path is longer than a line: every column stays whole, each
// step on its own line.
TEST(TerminalView, FormatsTextsOfAnyLength) {
  ProgramCode program;
  program.layout = {0x110, 0x110, 0x510};
  const std::string path = std::string(300, 'd') + "/long.asm";
  program.sources.push_back({path, {"call b", "call c", "int 10h"}});
  for (const char* name : {"A", "B", "C"}) {
    program.routines.push_back({std::string(70, name[0]), 0, 0});
  }
  auto code = [](std::uint32_t ip, std::vector<std::uint8_t> bytes, const char* mnemonic,
                 const char* text, std::size_t routine, unsigned line) {
    const InstructionKind kind = kind_of(mnemonic, bytes);
    return CodeInstruction{ip, bytes, mnemonic, text, routine, 0, line, line, {kind, {}, false, {}},
                           {}};
  };
  program.code = {code(0x100, {0xE8, 0, 0}, "call", "call 0x103", 0, 1),
                  code(0x103, {0xE8, 0, 0}, "call", "call 0x106", 1, 2),
                  code(0x106, {0xCD, 0x10}, "int", "int 0x10", 2, 3)};
  Recording recording;
  CpuState state{};
  state.cs = 0x1000;
  state.sp = 0x500;
  for (std::size_t i = 0; i < program.code.size(); ++i) {
    state.ip = static_cast<std::uint16_t>(program.code[i].ip);
    recording.steps.push_back({i, state, state, {}, {}, std::nullopt, {}, {}, {}, {}, {}, {}});
  }
  recording.steps.back().call = 0;
  ServiceRecord call;
  call.step = 3;
  call.interrupt = 0x10;
  call.registers = state;
  call.registers.ax = 0x0E41;
  call.registers.bx = 0x0007;
  call.character = 'A';
  recording.calls.push_back(call);
  const std::string chain =
      std::string(70, 'A') + " > " + std::string(70, 'B') + " > " + std::string(70, 'C');

  const View wide = print(program, recording, {false, true});
  ASSERT_EQ(wide.run.size(), 1U);
  EXPECT_NE(wide.run[0].find(chain + "  stack  16  INT 10h AX=0E41h BX=0007h"), std::string::npos)
      << wide.run[0];
  EXPECT_TRUE(wide.run[0].ends_with("  'A'")) << wide.run[0];
  const View narrow = print(program, recording, {false, false});
  ASSERT_EQ(narrow.run.size(), 2U);
  EXPECT_NE(narrow.run[1].find("10h  0E41  0007  'A'   ..."), std::string::npos) << narrow.run[1];
  EXPECT_TRUE(narrow.run[1].ends_with(" > " + std::string(70, 'C'))) << narrow.run[1];

  const View instructions = print(program, recording, {true, true});
  ASSERT_EQ(instructions.run.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(instructions.run[i].ends_with(path + ":" + std::to_string(i + 1)))
        << instructions.run[i];
  }
  const View listing = print(program, recording, {true, false});
  ASSERT_EQ(listing.run.size(), 6U);
  EXPECT_EQ(listing.run[0], path + ":1");
}

} // namespace
