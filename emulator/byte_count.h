// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// "1 byte", "2 bytes": a count of bytes as a fault says it.
inline std::string byte_count(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}
