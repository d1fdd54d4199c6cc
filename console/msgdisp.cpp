// SPDX-License-Identifier: MIT
#include "console/console.h"

void MSGDISP(Text text) {
  Text position = text;
  // An empty Text gives only its line end: the zero byte is not written and
  // nothing past it is read.
  if (*position != 0) {
    // LOOP: write, advance, and go on while the next byte is not zero.
    do {
      OUTCHAR(*position);
      ++position;
    } while (*position != 0);
  }
  NEWLINE();
}
