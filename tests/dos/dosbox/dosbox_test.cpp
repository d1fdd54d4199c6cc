#include <gtest/gtest.h>

#include "dos_screen.h"
#include "fixture/expected_run.h"

namespace {

// The lines the run shows, cut from the expected Characters at each line end.
std::vector<std::string> expected_lines() {
  std::vector<std::string> lines;
  const std::string display = expected_display();
  for (std::size_t start = 0, end; (end = display.find("\n\r", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(display.substr(start, end - start));
  }
  return lines;
}

// On DOSBox's own BIOS and DOS: a cleared screen, the image, then a tool of
// ours that saves the screen and the cursor.
TEST(DosBox, ShowsTheFiveLinesAndEndsWithErrorlevel0) {
  const DosScreen screen = run_in_dosbox(ALPHAMSG_COM, DOSBOX_FOLDER);
  ASSERT_EQ(screen.rows.size(), 25U) << "DOSBox left no screen; see " DOSBOX_FOLDER "/dosbox.log";

  const std::vector<std::string> lines = expected_lines();
  ASSERT_EQ(lines.size(), 5U);
  for (std::size_t row = 0; row < screen.rows.size(); ++row) {
    const std::string shown = row < lines.size() ? lines[row] : "";
    EXPECT_EQ(screen.rows[row], shown + std::string(80 - shown.size(), ' ')) << "row " << row;
  }
  EXPECT_EQ(screen.cursor_row, 5);
  EXPECT_EQ(screen.cursor_column, 0);
  EXPECT_EQ(screen.errorlevel, "0");
}

} // namespace
