// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A one-module program made by a test, as its build would leave it: the
// .COM, wlink's map of it and its OMF object with line numbers, and the
// source those name, all in one folder.
struct SmallProgram {
  std::filesystem::path image;
  std::filesystem::path map;
  std::filesystem::path object;
};

// code is the whole program's code, the entry at its first byte; the source
// has one line for each byte of it, line n making byte n. The object names
// its source `source_name`, or the source's full path where that is empty.
// Data, if any, follows the code in the image as the symbol MESSAGES, its
// zero-ended texts each on a line of the source after the code's.
SmallProgram write_small_program(const std::filesystem::path& folder,
                                 const std::vector<std::uint8_t>& code,
                                 const std::string& source_name = "",
                                 const std::vector<std::uint8_t>& data = {});

// One OMF record: its type, length, contents and checksum.
void add_omf_record(std::vector<std::uint8_t>& object, std::uint8_t type,
                    const std::vector<std::uint8_t>& contents);
