// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program_code.h"
#include "recording.h"

// The recording as the web page's step view reads it: one JSON object,
// the same bytes for the same image (no date, no folder of this machine).
std::string trace_json(const std::string& image_name, const std::vector<std::uint8_t>& image,
                       const ProgramCode& program, const Recording& recording);
