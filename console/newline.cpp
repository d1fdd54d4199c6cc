// SPDX-License-Identifier: MIT
#include "console/console.h"

// Line feed before carriage return: the cursor drops a line, then returns
// to its start. Kept out of line: its two callers share one copy.
[[gnu::noinline]] void NEWLINE() {
  OUTCHAR(LINE_FEED);
  OUTCHAR(CARRIAGE_RETURN);
}
