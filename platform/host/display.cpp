// SPDX-License-Identifier: MIT
#include "platform/host/display.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Far more than one run needs; a fuller display is written out in pieces.
unsigned char pending[4096];
std::size_t pending_length = 0;
int first_error = 0;

int write_all(const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

void write_pending() {
  // After one failure the rest is dropped, and the first reason is kept.
  if (first_error == 0) {
    first_error = write_all(pending, pending_length);
  }
  pending_length = 0;
}

} // namespace

void display_append(const unsigned char* bytes, std::size_t length) {
  if (pending_length + length > sizeof pending) {
    write_pending();
  }
  std::memcpy(pending + pending_length, bytes, length);
  pending_length += length;
}

int display_flush() {
  write_pending();
  return first_error;
}
