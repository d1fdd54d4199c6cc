// SPDX-License-Identifier: MIT
#pragma once

// How the PC makes the calls that platform/services.h declares, read by it
// right after them: each is an interrupt written in place by Open Watcom's
// #pragma aux, which tells the compiler the registers it loads and exactly
// those it changes. video_service and dos_end_program join AH and AL into
// one word for it, inline, since their callers give constants.
//
// A BIOS may change every general register, BP among them (some change BP
// when teletype output scrolls), and the flags, the direction flag among
// them; only the segment registers and SP are taken as kept. The compiled
// code keeps values across a call in SI alone, and BP holds its frame, so
// the call saves those two itself; AX, BX, CX, DX and DI it leaves as the
// BIOS left them, and says so. The direction flag is cleared after it.

// clang-format off
// The one gateway to the BIOS: every video call runs it.
#define SAFE_INT_10H "push si" "push bp" "int 10h" "pop bp" "pop si" "cld"
#define CHANGED_BY_INT_10H modify exact [ax bx cx dx di]

#pragma aux video_service_with_bx = SAFE_INT_10H parm [ah] [al] [bx] CHANGED_BY_INT_10H

// Where AH and AL are both constants, one word loads them: mov ax takes a
// byte less than mov ah and mov al (or xor al, al).
void video_service_ax(std::uint16_t ax);
#pragma aux video_service_ax = SAFE_INT_10H parm [ax] CHANGED_BY_INT_10H

// DOS ends the program here: nothing is saved. DOS 1 has no function 4Ch
// and returns from it with AL=0; INT 20h, which DOS 2 and later never
// reach, ends it there as DOS 1 programs end (CS is the PSP's segment in a
// .COM), with no return code.
NEVER_RETURNS void dos_end_program_ax(std::uint16_t ax);
#pragma aux dos_end_program_ax = "int 21h" "int 20h" parm [ax] aborts
// clang-format on

inline std::uint16_t ax_of(std::uint8_t ah, std::uint8_t al) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(ah) << 8 | al);
}

inline void video_service(std::uint8_t ah, std::uint8_t al) {
  video_service_ax(ax_of(ah, al));
}

inline void dos_end_program(std::uint8_t ah, std::uint8_t al) {
  dos_end_program_ax(ax_of(ah, al));
}
