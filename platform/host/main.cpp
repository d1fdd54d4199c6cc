// SPDX-License-Identifier: MIT
#include "program/start.h"

// The program reads nothing: no argument, environment or input changes what
// it shows.
int main() {
  START();
}
