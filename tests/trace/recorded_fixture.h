// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "program_code.h"
#include "recording.h"

// The shipped image as this build describes it, and its run recorded.
struct Recorded {
  std::vector<std::uint8_t> image;
  ProgramCode program;
  Recording recording;
};

Recorded record(const RunChoice& choice = {});
