// SPDX-License-Identifier: MIT
#pragma once

// Where the program begins and ends: it shows everything in order and ends
// the program through DOS with return code 0. It never returns.
extern "C" [[noreturn]] void START();
