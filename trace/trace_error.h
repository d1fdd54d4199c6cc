// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

// What the recorder cannot go on with: said in one line, and its status is 1.
// A NUL byte, which a name read from an input may hold, is written out as
// \x00: what() is read up to the first NUL, which would cut the line there.
class TraceError : public std::runtime_error {
public:
  explicit TraceError(const std::string& what) : std::runtime_error(without_nul(what)) {}

private:
  static std::string without_nul(std::string text) {
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
      text.replace(at, 1, "\\x00");
    }
    return text;
  }
};
