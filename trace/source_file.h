// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// A source file of the image, as the recording lists it.
struct SourceFile {
  std::string path; // relative to the project's folder
  std::vector<std::string> lines;
};
