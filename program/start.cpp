// SPDX-License-Identifier: MIT
#include "program/start.h"

#include "console/console.h"
#include "platform/services.h"
#include "program/messages.h"

namespace {

const std::uint8_t END_PROGRAM = 0x4C;
const std::uint8_t RETURN_CODE = 0;

} // namespace

extern "C" void START() {
  CLRSCR();

  // ALOOP: the alphabet is made, not stored: A and a count of 26, the count
  // tested after each pass. The count is a machine word, which a register
  // keeps across the calls.
  Character letter = 'A';
  unsigned count = 26;
  do {
    OUTCHAR(letter);
    ++letter;
    --count;
  } while (count != 0);
  NEWLINE();

  // MSG1, MSG2, MSG3, MSG4: each once, in the order they are stored.
  const MessageText* text = MESSAGES + MSG1;
  do {
    MSGDISP(*text);
    ++text;
  } while (text <= MESSAGES + MSG4);

  platform::dos_end_program(END_PROGRAM, RETURN_CODE);
}
