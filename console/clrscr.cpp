// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "platform/services.h"

namespace {

const std::uint8_t FUNCTION_20H = 0x20;

} // namespace

// One request, AH=20h AL=00h and nothing else set. No later output depends
// on what it does to the display.
void CLRSCR() {
  platform::video_service(FUNCTION_20H, 0x00);
}
