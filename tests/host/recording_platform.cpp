// SPDX-License-Identifier: MIT
#include "recording_platform.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/services.h"

namespace {

struct Recording {
  static constexpr std::size_t CAPACITY = 4096;
  std::size_t count;
  bool overflowed;
  ServiceCall calls[CAPACITY];
};

Recording& recording() {
  // The mapping is made once, on the first call, and an anonymous mapping is shared only with
  // children forked afterwards. The first call must therefore come before fork(), or parent and
  // child would each map a record of their own. Its pages start zeroed, so count is 0 and
  // overflowed false without a constructor.
  static Recording* shared = [] {
    void* memory =
        mmap(nullptr, sizeof(Recording), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      std::abort();
    }
    return static_cast<Recording*>(memory);
  }();
  return *shared;
}

// AH and AL as the one register a test compares.
std::uint16_t make_ax(std::uint8_t ah, std::uint8_t al) {
  return static_cast<std::uint16_t>(ah << 8 | al);
}

void record(const ServiceCall& call) {
  Recording& r = recording();
  // Call 4,097 and later ones are dropped and only flagged; recorded_calls() then aborts rather
  // than return a shortened list.
  if (r.count == Recording::CAPACITY) {
    r.overflowed = true;
    return;
  }
  r.calls[r.count++] = call;
}

} // namespace

void clear_recording() {
  recording().count = 0;
  recording().overflowed = false;
}

std::vector<ServiceCall> recorded_calls() {
  const Recording& r = recording();
  if (r.overflowed) {
    std::abort();
  }
  return {r.calls, r.calls + r.count};
}

void video_service(std::uint8_t ah, std::uint8_t al) {
  record({VIDEO_INTERRUPT, make_ax(ah, al), std::nullopt});
}

void video_service_with_bx(std::uint8_t ah, std::uint8_t al, std::uint16_t bx) {
  record({VIDEO_INTERRUPT, make_ax(ah, al), bx});
}

void dos_end_program(std::uint8_t ah, std::uint8_t al) {
  record({DOS_INTERRUPT, make_ax(ah, al), std::nullopt});
  // Unlike exit(), this skips atexit handlers and stdio flushing, which a forked child would
  // otherwise repeat.
  _exit(al);
}
