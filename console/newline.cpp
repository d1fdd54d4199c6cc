// SPDX-License-Identifier: MIT
#include "console/console.h"

// Line feed before carriage return: the cursor drops a line, then returns
// to its start.
void NEWLINE() {
  OUTCHAR(LINE_FEED);
  OUTCHAR(CARRIAGE_RETURN);
}
