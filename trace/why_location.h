// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "provenance.h"

// A cell of the 80x25 text screen, as screen:ROW,COL[:attr] names it.
struct ScreenCell {
  int row = 0;
  int column = 0;
  bool attribute = false; // its attribute byte, not its character
};

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr std::uint32_t TEXT_SCREEN = 0xB8000; // linear, row 0 column 0's character

// What --why asks: a location as a step found it, before it ran, or as the
// run left it after its last step.
struct WhyQuestion {
  Location location;
  std::optional<std::size_t> step; // 1-based
  std::optional<ScreenCell> cell;  // where it was named as a cell of the screen
};

// Reads LOCATION[@STEP]: a register part (AL, SI, DS), a flag (ZF), a byte
// of memory as SEGMENT:OFFSET in hex (B800:0000), or screen:ROW,COL with
// :attr for the attribute byte. Case is not minded. A wrong one is a
// TraceError saying why.
WhyQuestion parse_why(std::string_view text);

// A step past the run is a TraceError.
void check_step_in_run(const WhyQuestion& question, std::size_t steps);

// A byte of memory as SEGMENT:OFFSET in the segment a reader knows it by:
// the vectors' 0000, the BIOS's data area 0040, the program's own segment,
// video memory B800, the ROM's F000; elsewhere its linear address, "12345h".
std::string memory_name(std::uint32_t address, std::uint16_t program_segment);

// A register or flag by its name (access_facts.h), a byte by memory_name.
std::string location_text(const Location& location, std::uint16_t program_segment);

// The cell a byte of video memory's first page is, if it is one.
std::optional<ScreenCell> screen_cell_at(std::uint32_t address);

// "the character of screen:1,0", "the attribute of screen:1,0".
std::string cell_text(const ScreenCell& cell);
