// SPDX-License-Identifier: MIT
#include "program/start.h"

#include "console/console.h"
#include "platform/services.h"
#include "program/messages.h"

namespace {

constexpr std::uint8_t END_PROGRAM = 0x4C;
constexpr std::uint8_t RETURN_CODE = 0;

} // namespace

extern "C" [[noreturn]] void START() {
  CLRSCR();

  // ALOOP: the alphabet is made, not stored: A and a count of 26, the count
  // tested after each pass.
  Character letter = 'A';
  unsigned char count = 26;
  do {
    OUTCHAR(letter);
    ++letter;
    --count;
  } while (count != 0);
  NEWLINE();

  // MSG1, MSG2, MSG3, MSG4: each once, in the order they are stored.
  for (const MessageText& text : MESSAGES) {
    MSGDISP(text);
  }

  platform::dos_end_program(END_PROGRAM, RETURN_CODE);
}
