// SPDX-License-Identifier: MIT
// The run started where a user's cursor stands, below the earlier lines of
// a DOS session: from the last row every LF scrolls them up, on every
// processor and every BIOS, and the program runs as it does from the top.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cga.h"
#include "fixture/expected_run.h"
#include "options.h"
#include "recorded_fixture.h"
#include "screen_at_start.h"
#include "trace_json.h"

namespace {

bool have_bios() {
  return !std::string(ALPHAMSG_BIOS_ROM).empty();
}

std::string padded(const std::string& text) {
  return text + std::string(Cga::COLUMNS - text.size(), ' ');
}

// The screen after the run, worked out from the earlier lines and the
// characters the program writes, from (row, column).
struct Expected {
  std::vector<std::string> rows;
  int row;
  int column;
};

Expected expected_after(int row, int column) {
  Expected screen{screen_at_start(row), row, column};
  auto down = [&screen] {
    if (screen.row + 1 < Cga::ROWS) {
      ++screen.row;
    } else {
      screen.rows.erase(screen.rows.begin());
      screen.rows.emplace_back(Cga::COLUMNS, ' ');
    }
  };
  for (const char c : expected_display()) {
    if (c == '\r') {
      screen.column = 0;
    } else if (c == '\n') {
      down();
    } else {
      screen.rows.at(static_cast<std::size_t>(screen.row))
          .at(static_cast<std::size_t>(screen.column++)) = c;
      if (screen.column == Cga::COLUMNS) {
        screen.column = 0;
        down();
      }
    }
  }
  return screen;
}

struct Start {
  std::string name;
  friend void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }
  std::vector<std::string> arguments; // the recorder's, before the image
};

class StartedBelowEarlierLines : public testing::TestWithParam<Start> {
protected:
  void SetUp() override {
    options = parse_options(with_image(GetParam().arguments), {});
    if (options.choice.real_bios && !have_bios()) {
      GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
    }
  }
  static std::vector<std::string> with_image(std::vector<std::string> arguments) {
    arguments.emplace_back("ALPHAMSG.COM");
    return arguments;
  }
  Options options;
};

// The screen the model teletype and, on the real BIOS, video memory and
// the CRTC's cursor hold at the end; the program's run as from the top.
TEST_P(StartedBelowEarlierLines, ScrollsThemAndRunsAsFromTheTop) {
  const RunChoice& choice = options.choice;
  const Recorded recorded = record(choice);
  const Recording& recording = recorded.recording;
  const Expected expected = expected_after(choice.start_row, choice.start_column);
  EXPECT_EQ(recording.start_screen, screen_at_start(choice.start_row));
  EXPECT_EQ(recording.screen, expected.rows);
  ASSERT_FALSE(recording.calls.empty());
  EXPECT_EQ(recording.calls.back().cursor_row, expected.row);
  EXPECT_EQ(recording.calls.back().cursor_column, expected.column);
  if (choice.real_bios) {
    EXPECT_EQ(text_rows(recording.run.video_memory), expected.rows);
    EXPECT_EQ(recording.run.cursor, expected.row * Cga::COLUMNS + expected.column);
  }

  RunChoice from_the_top = choice;
  from_the_top.start_row = 0;
  from_the_top.start_column = 0;
  const Recording top = record(from_the_top).recording;
  EXPECT_EQ(recording.steps.size(), top.steps.size());
  EXPECT_EQ(recording.run.instructions, 1441U);
  ASSERT_EQ(recording.calls.size(), 98U);
  for (std::size_t i = 0; i < recording.calls.size(); ++i) {
    EXPECT_EQ(recording.calls[i].step, top.calls[i].step) << "call " << i + 1;
    EXPECT_EQ(recording.calls[i].registers.ax, top.calls[i].registers.ax) << "call " << i + 1;
  }

  // The recording names the earlier lines, from the top to the last that
  // holds a character, for the step view's first screen.
  const std::string json =
      trace_json("ALPHAMSG.COM", recorded.image, recorded.program, recorded.recording);
  EXPECT_NE(json.find(",\"start\":[" + std::to_string(choice.start_row) + "," +
                      std::to_string(choice.start_column) + "],\"text\":["),
            std::string::npos);
  EXPECT_NE(json.find("\"C:\\\\ALPHAMSG>ALPHAMSG\"]}}\n"), std::string::npos);
}

std::vector<Start> starts() {
  std::vector<Start> all;
  for (const char* bios : {"model", "careless", "real"}) {
    for (const char* cpu : {"8086", "286", "386", "v86"}) {
      std::string name = std::string("LastRow_") + bios + "_" + cpu;
      all.push_back({name, {"--cpu", cpu, "--bios", bios, "--start-row", "24"}});
    }
    all.push_back({std::string("MiddleColumn_") + bios, {"--bios", bios, "--cursor", "10,40"}});
  }
  // Of the two options, the last given is the one.
  all.push_back({"CursorAfterStartRow", {"--start-row", "3", "--cursor", "24,79"}});
  all.push_back(
      {"StartRowAfterCursor", {"--bios", "real", "--cursor", "7,40", "--start-row", "12"}});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Starts, StartedBelowEarlierLines, testing::ValuesIn(starts()),
                         [](const testing::TestParamInfo<Start>& info) { return info.param.name; });

// What the last-row run leaves, written out: the earlier lines five rows
// higher, the five lines on rows 19-23, the cursor alone on row 24.
TEST(StartedOnTheLastRow, LeavesTheFiveLinesBelowTheEarlierOnes) {
  const Expected screen = expected_after(Cga::ROWS - 1, 0);
  const std::vector<std::string> before = screen_at_start(Cga::ROWS - 1);
  EXPECT_EQ(before[23], padded("C:\\ALPHAMSG>ALPHAMSG"));
  for (int row = 0; row < 19; ++row) {
    EXPECT_EQ(screen.rows[static_cast<std::size_t>(row)],
              before[static_cast<std::size_t>(row + 5)]);
  }
  EXPECT_EQ(screen.rows[18], padded("C:\\ALPHAMSG>ALPHAMSG"));
  EXPECT_EQ(screen.rows[19], padded("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  EXPECT_EQ(screen.rows[23], padded("THE #4 MESSAGE."));
  EXPECT_EQ(screen.rows[24], std::string(Cga::COLUMNS, ' '));
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.column, 0);
  // From the middle of row 10 the alphabet starts there, and the rows left
  // of it are blank.
  const Expected middle = expected_after(10, 40);
  EXPECT_EQ(middle.rows[9], padded("C:\\ALPHAMSG>ALPHAMSG"));
  EXPECT_EQ(middle.rows[10],
            std::string(40, ' ') + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + std::string(14, ' '));
  EXPECT_EQ(middle.rows[11], padded("THE #1 MESSAGE."));
}

} // namespace
