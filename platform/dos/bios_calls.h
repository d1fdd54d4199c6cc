// SPDX-License-Identifier: MIT
#pragma once

// The BIOS and DOS calls on the PC, each an interrupt written in place by
// Open Watcom's #pragma aux: the registers it loads, and exactly those it
// changes, are told to the compiler.
//
// A BIOS may change every general register, BP among them (some change BP
// when teletype output scrolls), and the flags, the direction flag among
// them; only the segment registers and SP are taken as kept. The compiled
// code keeps values across a call in SI alone, and BP holds its frame, so
// the call saves those two itself; AX, BX, CX, DX and DI it leaves as the
// BIOS left them, and says so. The direction flag is cleared after it.
//
// The pragmas apply to functions at file scope only: the platform's names
// are these, brought into its namespace.

// clang-format off
// The one gateway to the BIOS: every video call runs it.
#define SAFE_INT_10H "push si" "push bp" "int 10h" "pop bp" "pop si" "cld"
#define CHANGED_BY_INT_10H modify exact [ax bx cx dx di]

void video_service(std::uint8_t ah, std::uint8_t al);
#pragma aux video_service = SAFE_INT_10H parm [ah] [al] CHANGED_BY_INT_10H

void video_service_with_bx(std::uint8_t ah, std::uint8_t al, std::uint16_t bx);
#pragma aux video_service_with_bx = SAFE_INT_10H parm [ah] [al] [bx] CHANGED_BY_INT_10H
// clang-format on

// DOS ends the program here: nothing is saved and nothing follows.
NEVER_RETURNS void dos_end_program(std::uint8_t ah, std::uint8_t al);
// clang-format off
#pragma aux dos_end_program = "int 21h" parm [ah] [al] aborts
// clang-format on

namespace platform {
using ::dos_end_program;
using ::video_service;
using ::video_service_with_bx;
} // namespace platform
