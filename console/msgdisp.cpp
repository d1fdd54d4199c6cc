// SPDX-License-Identifier: MIT
#include "console/console.h"

void MSGDISP(Text text) {
  Text position = text;
  // LOOP: write the Character at the position, advance, and go on while the
  // byte there is not zero. Tested before the first write too, so an empty
  // Text gives only its line end: its zero byte is not written and nothing
  // past it is read.
  while (*position != 0) {
    OUTCHAR(*position);
    ++position;
  }
  NEWLINE();
}
