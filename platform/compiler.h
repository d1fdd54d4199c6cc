// SPDX-License-Identifier: MIT
#pragma once

// The words that g++ and Open Watcom's 16-bit C++ compiler spell
// differently: the program's own code is written in the C++ both take.
#if defined(__WATCOMC__)
#define NEVER_RETURNS __declspec(noreturn)
#else
#define NEVER_RETURNS [[noreturn]]
#endif
