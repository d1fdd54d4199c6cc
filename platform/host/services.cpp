// SPDX-License-Identifier: MIT
// The host's stand-in for the BIOS video service and DOS: the terminal is
// the display and the end of the process is DOS's end of program.

#include "platform/services.h"

#include <cstring>
#include <unistd.h>

#include "platform/host/display.h"
#include "platform/host/glyphs.h"

namespace {

constexpr int CANNOT_WRITE_STATUS = 1;

void report_write_failure(int error) {
  static const char prefix[] = "alphamsg: cannot write to the display: ";
  const char* reason = std::strerror(error);
  // Nothing more can be done if stderr fails too.
  (void)!write(STDERR_FILENO, prefix, sizeof prefix - 1);
  (void)!write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!write(STDERR_FILENO, "\n", 1);
}

} // namespace

// Function 20h is no display service on the PC, so it changes nothing here;
// other functions are accepted and ignored alike.
void video_service(std::uint8_t /*ah*/, std::uint8_t /*al*/) {}

// The terminal has one page and its own colours, so BX has nothing to say.
void video_service_with_bx(std::uint8_t ah, std::uint8_t al, std::uint16_t /*bx*/) {
  if (ah == platform::TELETYPE_OUTPUT) {
    const TerminalBytes out = terminal_bytes(al);
    display_append(out.bytes, out.length);
  }
}

// The picture not shown must not pass for success, so a failed write
// overrides the return code.
void dos_end_program(std::uint8_t /*ah: only 4Ch is asked for*/, std::uint8_t al) {
  const int error = display_flush();
  if (error != 0) {
    report_write_failure(error);
    _exit(CANNOT_WRITE_STATUS);
  }
  _exit(al);
}
