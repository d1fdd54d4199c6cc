// SPDX-License-Identifier: MIT
#include "com_image.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "trace_error.h"

std::string com_image_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<std::uint8_t> read_com_image(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw TraceError("no image at " + path);
  }
  std::string extension = std::filesystem::path(path).extension().string();
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension != ".COM") {
    throw TraceError(path + " is not a .COM program: its name does not end in .COM");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (!in.eof() && in.fail()) {
    throw TraceError("cannot read " + path);
  }
  if (image.empty()) {
    throw TraceError(path + " is not a .COM program: it is empty");
  }
  if (image.size() >= 2 &&
      ((image[0] == 'M' && image[1] == 'Z') || (image[0] == 'Z' && image[1] == 'M'))) {
    throw TraceError(path + " is not a .COM program: it starts with MZ, as an .EXE does");
  }
  if (image.size() > LARGEST_COM) {
    throw TraceError(path + " is not a .COM program: its " + std::to_string(image.size()) +
                     " bytes do not fit in one segment");
  }
  return image;
}
