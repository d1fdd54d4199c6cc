// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>

// What the recorder cannot go on with: said in one line, and its status is 1.
class TraceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
