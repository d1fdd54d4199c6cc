// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>
#include <vector>

// The codes the teletype acts on instead of writing, by the names the views
// give them.
struct ControlCode {
  unsigned char code;
  const char* name;
};
inline constexpr std::array<ControlCode, 4> TELETYPE_CONTROLS{{
    {0x07, "BEL"},
    {0x08, "BS"},
    {0x0A, "LF"},
    {0x0D, "CR"},
}};

// The code's name, or none for a code the teletype writes.
const char* control_name(unsigned char code);

// The text screen as a BIOS teletype leaves it: BEL rings and writes
// nothing, BS goes back a column unless at the first, LF goes down a row
// and scrolls at the bottom, CR goes to the first column, and every other
// code is written at the cursor, which moves on and wraps.
class TeletypeScreen {
public:
  static constexpr int ROWS = 25;
  static constexpr int COLUMNS = 80;

  // The screen as it stands before the first code, ROWS strings of
  // COLUMNS characters, and the cursor.
  TeletypeScreen(std::vector<std::string> rows, int row, int column);

  // Writes one code; true when it scrolled the screen.
  bool write(unsigned char code);

  int row() const { return cursor_row; }
  int column() const { return cursor_column; }
  // Each row, trailing blanks and all.
  const std::vector<std::string>& rows() const { return text; }

private:
  bool next_row();

  std::vector<std::string> text;
  int cursor_row;
  int cursor_column;
};
