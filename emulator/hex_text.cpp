// SPDX-License-Identifier: MIT
#include "hex_text.h"

namespace {

constexpr char DIGITS[] = "0123456789ABCDEF";

} // namespace

std::string hex(std::uint64_t value, int digits) {
  std::string text;
  do {
    text.insert(text.begin(), DIGITS[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(text.size()) < digits) {
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  }
  return text + "h";
}

std::string hex_bytes(std::span<const std::uint8_t> bytes, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    text += DIGITS[bytes[i] >> 4];
    text += DIGITS[bytes[i] & 0x0F];
  }
  return text;
}
