// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "program_code.h"
#include "recording.h"
#include "why_location.h"

// What the command line asks for.
struct Options {
  std::string image;
  RunChoice choice;
  bool every_instruction = false;
  bool wide = false;              // the terminal view's columns whole, past 80
  std::string json;               // empty: the terminal view
  std::string bios_json;          // the BIOS's part, beside json, on the real BIOS
  std::optional<WhyQuestion> why; // the chain of one location, in place of the view
  bool why_all = false;           // that chain with every input followed
  BuildInfo build;
  std::string reply; // -h, --help or --version: the text printed in place of a run
};

// What this build made the image from, where the recorder finds it
// without flags.
inline BuildInfo this_build() {
  return {ALPHAMSG_MAP, ALPHAMSG_OBJECTS, ALPHAMSG_SOURCE_DIR, ALPHAMSG_LINKED};
}

// Reads the arguments over the defaults given; a wrong one is a TraceError.
// Adding an option is a line in add_options (options.cpp), from which -h
// and the usage line are made, and its entry in alphamsg-trace.1.in, which
// the manual page's test asks for.
Options parse_options(const std::vector<std::string>& arguments, const BuildInfo& defaults);
