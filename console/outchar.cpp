// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "platform/services.h"

namespace {

// Page 0, so the text lands on the page being shown whatever BH last held;
// light grey for the modes that draw a glyph in a colour of its own.
const std::uint16_t PAGE_0_LIGHT_GREY = 0x0007;

} // namespace

void OUTCHAR(Character c) {
  platform::video_service_with_bx(platform::TELETYPE_OUTPUT, c, PAGE_0_LIGHT_GREY);
}
