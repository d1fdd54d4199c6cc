// SPDX-License-Identifier: MIT
#pragma once

#include "platform/compiler.h"

// Where the program begins and ends: it shows everything in order and ends
// the program through DOS with return code 0. It never returns.
extern "C" NEVER_RETURNS void START();
