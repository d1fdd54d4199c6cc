#pragma once

#include <string>
#include <vector>

// What a DOS text screen showed, as SCRSAVE.COM saved it.
struct DosScreen {
  int cursor_row = -1;
  int cursor_column = -1;
  std::vector<std::string> rows; // 25 rows of 80 character codes
  std::string errorlevel;        // "0" or "NOT 0", as the batch file recorded it
};

// Reads what tools/dosbox-run left in a folder; rows is empty if it left
// no screen.
DosScreen read_dos_screen(const std::string& folder);

// Runs tools/dosbox-run for an image, headless, and reads what it left.
DosScreen run_in_dosbox(const std::string& image, const std::string& folder);
