// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "object_file.h"

// The source lines one piece of code was made from: one line, or where the
// records leave it open, every line from line to line_end.
struct LineMark {
  unsigned line;
  unsigned line_end; // inclusive; line itself for one line

  bool operator==(const LineMark&) const = default;
};

// Offset in _TEXT -> the mark of the code from there on.
using LineMarks = std::map<std::uint32_t, LineMark>;

// The build numbers each C++ source's lines down for a second compile of the
// same code: line k becomes this less k.
inline constexpr unsigned LINES_DOWN_FROM = 65535;

// Where wpp gives two lines one offset it records the lower, so the code's
// own line (the later one: an opening line with no prologue before it makes
// no code) is lost. Read together, the object's records and those of its
// lines numbered down (as the second compile recorded them) name that later
// line; where the two disagree the other way, the mark is the range they span.
LineMarks merge_line_marks(const std::map<std::uint32_t, unsigned>& lines,
                           const std::map<std::uint32_t, unsigned>& lines_down);

// The marks of an object. One compiled from C++ is read with its second
// compile, in the folder lines-down beside it, which must hold the same code;
// an assembler's object, one instruction a line, stands on its own records.
// A second compile missing or of other code is a TraceError.
// The path of the second compile's object goes into inputs, as every file
// read to describe the program does.
LineMarks line_marks_of(const ObjectFile& object, const std::string& object_path,
                        std::vector<std::string>& inputs);
