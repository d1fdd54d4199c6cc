// SPDX-License-Identifier: MIT
#pragma once

// The words that g++ and Open Watcom's 16-bit C++ compiler spell
// differently: the program's own code is written in the C++ both take.
//
// Open Watcom learns that START and the DOS call that ends the program never
// return from their #pragma aux (aborts, in platform/dos/); its
// __declspec(noreturn) would add no byte, but it gives the line record of
// START's last call to START's closing brace.
#if defined(__WATCOMC__)
#define NEVER_RETURNS
#else
#define NEVER_RETURNS [[noreturn]]
#endif
