// SPDX-License-Identifier: MIT
#pragma once

#include "console/character.h"

// The only way the program puts anything on the display. None of these
// routines holds state or reports a result.

// Asks the video service for function 20h once, before any output.
void CLRSCR();

// Hands one Character, unchanged, to the video service's teletype output:
// the low byte of c, as AL is the character in AX for the teletype. A word,
// not a Character: wpp hands a called routine a byte only widened in a word
// register, and a word loop variable is the only kind that SI keeps across
// a call.
void OUTCHAR(unsigned c);

// Ends a line: line feed first, then carriage return.
void NEWLINE();

// Writes a Text up to, not including, its zero byte, then ends the line.
void MSGDISP(Text text);
