// SPDX-License-Identifier: MIT
#include "teletype_screen.h"

#include <utility>

namespace {

constexpr unsigned char BELL = TELETYPE_CONTROLS[0].code;
constexpr unsigned char BACKSPACE = TELETYPE_CONTROLS[1].code;
constexpr unsigned char LINE_FEED = TELETYPE_CONTROLS[2].code;
constexpr unsigned char CARRIAGE_RETURN = TELETYPE_CONTROLS[3].code;

} // namespace

const char* control_name(unsigned char code) {
  for (const ControlCode& control : TELETYPE_CONTROLS) {
    if (control.code == code) {
      return control.name;
    }
  }
  return nullptr;
}

TeletypeScreen::TeletypeScreen(std::vector<std::string> rows, int row, int column)
    : text(std::move(rows)), cursor_row(row), cursor_column(column) {}

bool TeletypeScreen::next_row() {
  if (cursor_row + 1 < ROWS) {
    ++cursor_row;
    return false;
  }
  text.erase(text.begin());
  text.emplace_back(COLUMNS, ' ');
  return true;
}

bool TeletypeScreen::write(unsigned char code) {
  switch (code) {
  case BELL:
    return false;
  case BACKSPACE:
    if (cursor_column > 0) {
      --cursor_column;
    }
    return false;
  case LINE_FEED:
    return next_row();
  case CARRIAGE_RETURN:
    cursor_column = 0;
    return false;
  default:
    text[cursor_row][cursor_column] = static_cast<char>(code);
    if (++cursor_column < COLUMNS) {
      return false;
    }
    cursor_column = 0;
    return next_row();
  }
}
