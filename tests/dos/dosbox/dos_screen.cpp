// SPDX-License-Identifier: MIT
#include "dos_screen.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fixture/expected_run.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;

} // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DosScreen read_dos_screen(const std::string& folder) {
  DosScreen screen;
  const std::string saved = read_file(folder + "/SCREEN.BIN");
  if (saved.size() != 2 + COLUMNS * ROWS * 2) {
    return screen;
  }
  screen.cursor_column = static_cast<unsigned char>(saved[0]);
  screen.cursor_row = static_cast<unsigned char>(saved[1]);
  for (int row = 0; row < ROWS; ++row) {
    std::string characters;
    for (int column = 0; column < COLUMNS; ++column) {
      characters += saved[2 + (row * COLUMNS + column) * 2];
    }
    screen.rows.push_back(characters);
  }
  screen.errorlevel = read_file(folder + "/ERRLEVEL.TXT");
  while (!screen.errorlevel.empty() &&
         (screen.errorlevel.back() == '\n' || screen.errorlevel.back() == '\r')) {
    screen.errorlevel.pop_back();
  }
  return screen;
}

DosScreen run_in_dosbox(const std::string& image, const std::string& folder, DosBoxRun how) {
  const std::string command = std::string("'") + DOSBOX_RUN + "'" +
                              (how.from_floppy ? " --floppy" : "") +
                              (how.last_row ? " --last-row" : "") + " '" + image + "' '" +
                              SCRSAVE_COM + "' '" + folder + "'";
  if (std::system(command.c_str()) != 0) {
    return {};
  }
  return read_dos_screen(folder);
}

DosScreen expected_screen(int first_row) {
  DosScreen screen{first_row, 0, std::vector<std::string>(ROWS, std::string(COLUMNS, ' ')), "0"};
  // The teletype's own rules for a line feed and a carriage return, and
  // nothing more: the expected Characters hold no other control.
  const std::string display = expected_display();
  for (const char c : display) {
    if (c == '\n') {
      if (++screen.cursor_row == ROWS) {
        screen.rows.erase(screen.rows.begin());
        screen.rows.emplace_back(COLUMNS, ' ');
        screen.cursor_row = ROWS - 1;
      }
    } else if (c == '\r') {
      screen.cursor_column = 0;
    } else {
      screen.rows[screen.cursor_row][screen.cursor_column++] = c;
    }
  }
  return screen;
}
