// SPDX-License-Identifier: MIT
#include "com_image.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "input_file.h"
#include "trace_error.h"

std::string com_image_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<std::uint8_t> read_com_image(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw TraceError("no image at " + path);
  }
  std::string extension = std::filesystem::path(path).extension().string();
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension != ".COM") {
    throw TraceError(path + " is not a .COM program: its name does not end in .COM");
  }
  // Its size is checked before a byte is read: a .COM fits in one segment.
  const std::string bytes = read_input_file(path, LARGEST_COM, "the image");
  std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  if (image.empty()) {
    throw TraceError(path + " is not a .COM program: it is empty");
  }
  if (image.size() >= 2 &&
      ((image[0] == 'M' && image[1] == 'Z') || (image[0] == 'Z' && image[1] == 'M'))) {
    throw TraceError(path + " is not a .COM program: it starts with MZ, as an .EXE does");
  }
  return image;
}
