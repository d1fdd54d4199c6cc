// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/compiler.h"

// The two services the program calls: the PC BIOS video service
// (interrupt 10h) and DOS (interrupt 21h). Each target has exactly one
// definition of these; nothing is dispatched at run time.
//
// A call loads only the registers it names. Every other register keeps
// whatever it held, and no result is read back.
//
// They are declared at file scope, where Open Watcom's #pragma aux can
// write each call in place on the PC, and named in the platform's
// namespace for the program.

// Interrupt 10h with AH and AL set.
void video_service(std::uint8_t ah, std::uint8_t al);

// Interrupt 10h with AH, AL and BX set.
void video_service_with_bx(std::uint8_t ah, std::uint8_t al, std::uint16_t bx);

// Interrupt 21h with AH and AL set, for function 4Ch: DOS ends the program
// there with AL as its return code, so nothing after the call runs. DOS 1,
// which has no function 4Ch, returns from it: the PC's definition then ends
// the program the way DOS 1 does.
NEVER_RETURNS void dos_end_program(std::uint8_t ah, std::uint8_t al);

#if defined(__DOS__)
#include "platform/dos/bios_calls.h"
#endif

namespace platform {

// Video function 0Eh: write one character as on a teletype.
const std::uint8_t TELETYPE_OUTPUT = 0x0E;

using ::dos_end_program;
using ::video_service;
using ::video_service_with_bx;

} // namespace platform
