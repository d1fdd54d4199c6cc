// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// BEL, BS, LF and CR: the four codes that teletype output acts on rather
// than draws.
bool is_teletype_control(unsigned char character);

// What the terminal receives for one Character sent to teletype output.
struct TerminalBytes {
  unsigned char bytes[3];
  std::size_t length;
};

// BEL, BS, LF and CR go out as themselves, so the terminal gives them their
// teletype meaning. Every other code becomes its glyph in the PC's code page
// 437, as UTF-8 (00h as a blank), so no Character can start a terminal
// control sequence.
TerminalBytes terminal_bytes(unsigned char character);
