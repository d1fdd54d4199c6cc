// SPDX-License-Identifier: MIT
#include "console/console.h"

void MSGDISP(Text text) {
  // LOOP: write the Character at the position, advance, and go on while the
  // byte there is not zero. Tested before the first write too, so an empty
  // Text gives only its line end: its zero byte is not written and nothing
  // past it is read. As a for, wpp enters it at its test and tests at the
  // bottom: no jump back on each Character. One part of it a line, so that
  // each part's code is marked against its own.
  for (Text position = text; // from the first Character
       *position != 0;       // before each write
       ++position) {
    OUTCHAR(*position);
  }
  NEWLINE();
}
