// SPDX-License-Identifier: MIT
#pragma once

// The words that g++ and Open Watcom's 16-bit C++ compiler spell
// differently: the program's own code is written in the C++ both take.
//
// Open Watcom learns that a routine never returns from its #pragma aux
// (aborts), which the DOS build gives each such routine; its
// __declspec(noreturn) adds no byte but moves the line record of the call
// before it onto the routine's closing brace.
#if defined(__WATCOMC__)
#define NEVER_RETURNS
#else
#define NEVER_RETURNS [[noreturn]]
#endif
