// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dos_screen.h"

namespace {

struct Case {
  const char* name;
  DosBoxRun how;
  friend void PrintTo(const Case& run, std::ostream* out) { *out << run.name; }
};

class DosBox : public testing::TestWithParam<Case> {};

// On DOSBox's own BIOS and DOS: a cleared screen, the cursor left at its
// top or taken to its last row, the image from a folder or from the floppy
// as A:, then a tool of ours that saves the screen and the cursor.
TEST_P(DosBox, ShowsTheFiveLinesAndEndsWithErrorlevel0) {
  const Case& run = GetParam();
  const std::string folder = std::string(DOSBOX_FOLDER) + "/" + run.name;
  const DosScreen screen =
      run_in_dosbox(run.how.from_floppy ? ALPHAMSG_FLOPPY : ALPHAMSG_COM, folder, run.how);
  ASSERT_EQ(screen.rows.size(), 25U) << "DOSBox left no screen; see " << folder << "/dosbox.log";

  const DosScreen expected = expected_screen(run.how.last_row ? 24 : 0);
  for (std::size_t row = 0; row < screen.rows.size(); ++row) {
    EXPECT_EQ(screen.rows[row], expected.rows[row]) << "row " << row;
  }
  EXPECT_EQ(screen.cursor_row, expected.cursor_row);
  EXPECT_EQ(screen.cursor_column, expected.cursor_column);
  EXPECT_EQ(screen.errorlevel, "0");
}

INSTANTIATE_TEST_SUITE_P(Runs, DosBox,
                         testing::Values(Case{"FolderTop", {false, false}},
                                         Case{"FolderLastRow", {false, true}},
                                         Case{"FloppyTop", {true, false}},
                                         Case{"FloppyLastRow", {true, true}}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
