// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

// One call the program made into the platform, as the host's tests and the
// emulated PC record it.
struct ServiceCall {
  std::uint8_t interrupt;
  std::uint16_t ax;
  // Empty when the call leaves BX as it stood.
  std::optional<std::uint16_t> bx;

  bool operator==(const ServiceCall&) const = default;
};

constexpr std::uint8_t VIDEO_INTERRUPT = 0x10;
constexpr std::uint8_t DOS_INTERRUPT = 0x21;
