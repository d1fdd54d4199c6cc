// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>

#include "program_code.h"
#include "recording.h"

// How the terminal view lays the run out: a line per BIOS or DOS call, or
// per instruction; within a terminal's 80 columns, or wide, where every
// column is whole on one line.
struct ViewChoice {
  bool every_instruction = false;
  bool wide = false;
};

inline constexpr std::size_t TERMINAL_COLUMNS = 80;

// At most width characters of text, a cut marked by "...".
std::string cut_to(const std::string& text, std::size_t width);

// A character as the views name it: 'A', LF, CR, or its code, 07h.
std::string character_text(unsigned char c);

// A source line's text without its indent, printable; empty past its end.
std::string line_text(const SourceFile& source, unsigned line);

// Assembly source as one line of text: each run of tabs and spaces one space.
std::string spaced(const std::string& text);

// The run as a terminal shows it: one line per BIOS or DOS call, or one per
// instruction in DEBUG's columns; then what each source line cost.
void print_run(std::ostream& out, const ProgramCode& program, const Recording& recording,
               const ViewChoice& view);

// One open call in a chain: the routine it called and the routine running
// at that depth now, another where the called one ran on into the next
// (NEWLINE into OUTCHAR) without a call.
struct ChainLink {
  std::size_t called;
  std::size_t now;
};

// The chain of routines running at each step, outermost first, as the
// calls and returns so far have made it.
std::vector<std::vector<ChainLink>> routine_chains(const ProgramCode& program,
                                                   const Recording& recording);

// A chain as the terminal prints it: "START > MSGDISP > NEWLINE->OUTCHAR".
std::string chain_text(const ProgramCode& program, const std::vector<ChainLink>& chain);
