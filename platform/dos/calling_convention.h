// SPDX-License-Identifier: MIT
// Read before every source of the image: how its own routines call each
// other. A routine may change AX, BX, CX, DX and DI, as the BIOS calls do,
// and keeps SI and BP; so no routine saves a register its callers do not
// keep, and a value kept across a call lives in SI or on the stack.
#pragma aux default modify[ax bx cx dx di]

#include "program/start.h"

// START has no caller to keep a register for: the entry falls into it and
// it never returns.
#pragma aux START aborts
