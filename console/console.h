// SPDX-License-Identifier: MIT
#pragma once

#include "console/character.h"

// The only way the program puts anything on the display. None of these
// routines holds state or reports a result.

// Asks the video service for function 20h once, before any output.
void CLRSCR();

// Hands one Character, unchanged, to the video service's teletype output.
void OUTCHAR(Character c);

// Ends a line: line feed first, then carriage return.
void NEWLINE();

// Writes a Text up to, not including, its zero byte, then ends the line.
void MSGDISP(Text text);
