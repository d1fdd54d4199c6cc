// SPDX-License-Identifier: MIT
/* The floor for the host program: the same 96 bytes in one write(2), and
   nothing else. */
#include <unistd.h>

static const char display[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n\r"
                              "THE #1 MESSAGE.\n\r"
                              "THE #2 MESSAGE.\n\r"
                              "THE #3 MESSAGE.\n\r"
                              "THE #4 MESSAGE.\n\r";

int main(void) {
  return write(STDOUT_FILENO, display, sizeof display - 1) == sizeof display - 1 ? 0 : 1;
}
