#include "console/console.h"

void MSGDISP(Text text) {
  // LOOP: the end is tested before each Character is written, so an empty
  // Text gives only its line end and no byte past a zero byte is read.
  for (Text position = text; *position != 0; ++position) {
    OUTCHAR(*position);
  }
  NEWLINE();
}
