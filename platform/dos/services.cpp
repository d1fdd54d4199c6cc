// SPDX-License-Identifier: MIT
// The real BIOS and DOS calls. A BIOS may change any general register, BP
// and the upper halves of the 32-bit registers included (some change BP when
// teletype output scrolls), ESP's upper half, and the flags, the direction
// flag among them; only the segment registers and SP are taken as kept. So
// each BIOS call is bracketed by PUSHAD and POPAD, the registers it needs
// are loaded inside the bracket, and the direction flag is cleared after
// it: to the compiler the call changes no register at all.

#include "platform/services.h"

namespace platform {

void video_service(std::uint8_t ah, std::uint8_t al) {
  asm volatile("pushal\n\t"
               "movw %[ax], %%ax\n\t"
               "int $0x10\n\t"
               "cld\n\t"
               "popal"
               :
               : [ax] "ri"(make_ax(ah, al))
               : "cc", "memory");
}

void video_service(std::uint8_t ah, std::uint8_t al, std::uint16_t bx) {
  // AL arrives where it is needed; AH and BX are set after the save.
  asm volatile("pushal\n\t"
               "movb %[ah], %%ah\n\t"
               "movw %[bx], %%bx\n\t"
               "int $0x10\n\t"
               "cld\n\t"
               "popal"
               :
               : "a"(al), [ah] "qi"(ah), [bx] "ri"(bx)
               : "cc", "memory");
}

void dos_end_program(std::uint8_t ah, std::uint8_t al) {
  asm volatile("movw %[ax], %%ax\n\t"
               "int $0x21"
               :
               : [ax] "ri"(make_ax(ah, al))
               : "memory");
  __builtin_unreachable();
}

} // namespace platform
