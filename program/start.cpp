// SPDX-License-Identifier: MIT
#include "program/start.h"

#include "console/console.h"
#include "platform/services.h"
#include "program/messages.h"

namespace {

const std::uint8_t END_PROGRAM = 0x4C;
const std::uint8_t RETURN_CODE = 0;
const unsigned FIRST_LETTER = 'A';
const unsigned LETTERS = 26;

} // namespace

extern "C" void START() {
  CLRSCR();

  // ALOOP: the alphabet is made, not stored: a count of 26, tested after
  // each pass, and the letter made from it, A first. One word, which SI
  // keeps across the calls, so START needs no frame.
  unsigned count = LETTERS;
  do {
    OUTCHAR(FIRST_LETTER + LETTERS - count);
  } while (--count != 0);
  NEWLINE();

  // MSG1, MSG2, MSG3, MSG4: each once, in the order they are stored.
  const MessageText* text = MESSAGES + MSG1;
  do {
    MSGDISP(*text);
  } while (++text <= MESSAGES + MSG4);

  platform::dos_end_program(END_PROGRAM, RETURN_CODE);
}
