// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "platform/services.h"

namespace {

// Page 0, so the text lands on the page being shown whatever BH last held;
// light grey for the modes that draw a glyph in a colour of its own.
const std::uint16_t PAGE_0_LIGHT_GREY = 0x0007;

using platform::TELETYPE_OUTPUT;

} // namespace

// Line feed before carriage return: the cursor drops a line, then returns
// to its start. Just before OUTCHAR, so that its last call falls into it.
void NEWLINE() {
  OUTCHAR(LINE_FEED);
  OUTCHAR(CARRIAGE_RETURN);
}

void OUTCHAR(unsigned c) {
  platform::video_service_with_bx(TELETYPE_OUTPUT, static_cast<Character>(c), PAGE_0_LIGHT_GREY);
}
