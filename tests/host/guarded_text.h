// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

#include "console/character.h"

// A Text whose zero byte is the last readable byte before an inaccessible
// page: reading one byte past it crashes the test.
class GuardedText {
public:
  explicit GuardedText(std::string_view characters);
  ~GuardedText();
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  Text text() const { return text_; }

private:
  unsigned char* pages_;
  std::size_t page_size_;
  Text text_;
};
