// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// What a PC's screen holds when the program starts with the cursor on
// row (0-24): above it, the last lines of a DOS session
// that ends with the command that started it, the newest right above the
// cursor; the cursor's row and all below it blank. A string per row, 80
// characters each, 25 rows.
std::vector<std::string> screen_at_start(int row);
