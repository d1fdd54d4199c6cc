// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program_code.h"
#include "recording.h"

// The recording as the web page's step view reads it: one JSON object,
// the same bytes for the same image (no date, no folder of this machine).
// The BIOS's part of a run on the real BIOS, which the program's part names
// by its file name (no folder) and sha256.
struct BiosPart {
  std::string file;
  std::string json;
};

std::string trace_json(const std::string& image_name, const std::vector<std::uint8_t>& image,
                       const ProgramCode& program, const Recording& recording,
                       const BiosPart* bios_part = nullptr);

// The BIOS's part: each of its instructions run, in the calls that ran them,
// with the listing's lines they come from. A TraceError for a recording on
// another BIOS.
std::string bios_json(const std::string& image_name, const std::vector<std::uint8_t>& image,
                      const Recording& recording);

std::string sha256_hex(const std::vector<std::uint8_t>& bytes);
