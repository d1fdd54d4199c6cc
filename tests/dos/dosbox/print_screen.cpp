// SPDX-License-Identifier: MIT
// Prints what tools/dosbox-run (or tests/pc/run_pc) left: the screen's
// rows, its cursor and the ERRORLEVEL, for a person without a display.

#include <cstdio>
#include <string>

#include "dos_screen.h"
#include "platform/host/glyphs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: print_dos_screen FOLDER\n");
    return 2;
  }
  const DosScreen screen = read_dos_screen(argv[1]);
  if (screen.rows.empty()) {
    std::fprintf(stderr, "print_dos_screen: no saved screen in %s\n", argv[1]);
    return 1;
  }
  std::printf("+%s+\n", std::string(80, '-').c_str());
  for (const std::string& row : screen.rows) {
    std::string shown;
    for (const char code : row) {
      // The screen holds glyphs, not controls; the four codes a terminal
      // would act on are shown as blanks.
      const auto c = static_cast<unsigned char>(code);
      const TerminalBytes out = terminal_bytes(is_teletype_control(c) ? 0x20 : c);
      shown.append(reinterpret_cast<const char*>(out.bytes), out.length);
    }
    std::printf("|%s|\n", shown.c_str());
  }
  std::printf("+%s+\n", std::string(80, '-').c_str());
  std::printf("cursor at row %d, column %d; ", screen.cursor_row, screen.cursor_column);
  if (screen.errorlevel.empty()) {
    std::printf("no return code\n");
  } else {
    std::printf("ERRORLEVEL %s\n", screen.errorlevel.c_str());
  }
  return 0;
}
