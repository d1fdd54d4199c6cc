// SPDX-License-Identifier: MIT
#include "screen_at_start.h"

#include <algorithm>
#include <array>

#include "cga.h"

namespace {

// A session on the PC before the run, as DOS left it on the screen: one
// line a row, enough to fill every row above the last.
constexpr std::array<const char*, Cga::ROWS - 1> SESSION{
    "C:\\>PATH",
    "PATH=C:\\DOS",
    "",
    "C:\\>VER",
    "",
    "MS-DOS Version 3.30",
    "",
    "C:\\>CD \\ALPHAMSG",
    "",
    "C:\\ALPHAMSG>DIR",
    "",
    " Volume in drive C has no label",
    " Directory of  C:\\ALPHAMSG",
    "",
    ".            <DIR>      1-03-27  12:00a",
    "..           <DIR>      1-03-27  12:00a",
    "ALPHAMSG COM       167  1-03-27  12:00a",
    "README   TXT       412  1-03-27  12:00a",
    "        4 File(s)  20971520 bytes free",
    "",
    "C:\\ALPHAMSG>TYPE README.TXT",
    "ALPHAMSG writes the alphabet and four messages wherever the cursor stands.",
    "",
    "C:\\ALPHAMSG>ALPHAMSG",
};

} // namespace

std::vector<std::string> screen_at_start(int row) {
  std::vector<std::string> rows(Cga::ROWS, std::string(Cga::COLUMNS, ' '));
  const std::size_t above = std::clamp(row, 0, Cga::ROWS - 1);
  const std::size_t first = SESSION.size() - above;
  for (std::size_t r = 0; r < above; ++r) {
    const std::string line = SESSION[first + r];
    rows[r].replace(0, line.size(), line);
  }
  return rows;
}
