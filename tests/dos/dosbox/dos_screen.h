// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// What a DOS text screen showed, as SCRSAVE.COM saved it (or a PC run that
// saves the same two files, tests/pc/).
struct DosScreen {
  int cursor_row = -1;
  int cursor_column = -1;
  std::vector<std::string> rows; // 25 rows of 80 character codes
  std::string errorlevel;        // "0" or "NOT 0", as the batch file recorded it

  bool operator==(const DosScreen&) const = default;
};

// The whole of a file's bytes; empty if it cannot be read.
std::string read_file(const std::string& path);

// Reads what tools/dosbox-run left in a folder; rows is empty if it left
// no screen.
DosScreen read_dos_screen(const std::string& folder);

// How tools/dosbox-run runs the image.
struct DosBoxRun {
  bool from_floppy = false; // image is the floppy: A:\ALPHAMSG.COM, not C:\ALPHAMSG.COM
  bool last_row = false;    // started on the last row, not the top of the cleared screen
};

// Runs tools/dosbox-run for an image, headless, and reads what it left.
DosScreen run_in_dosbox(const std::string& image, const std::string& folder, DosBoxRun how = {});

// The screen after one run of the program that started at column 0 of
// FIRST_ROW on a clear screen: its lines, scrolled up as far as the 25 rows
// need, the cursor at the start of the next line, and ERRORLEVEL 0.
DosScreen expected_screen(int first_row);
