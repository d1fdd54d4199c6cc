// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program_code.h"

// One symbol of data the map puts in the image (after the code), split into
// the zero-ended Texts it holds.
struct DataSymbol {
  std::string name;    // as the map names it: "MESSAGES"
  std::uint32_t start; // offset in the image's segment
  std::uint32_t end;   // the next symbol's start, or the image's end
};

// The symbol's Texts, each with its zero byte. Each is named by the
// enumerator that indexes it where the source or one of the headers it
// includes declares the array by an enumeration's count (MESSAGES[COUNT]
// with enum { MSG1, MSG2, ..., COUNT }), else NAME[i]; and put at the line of
// source that holds its literal, where exactly one line does.
std::vector<DataItem> data_items(const std::vector<std::uint8_t>& image, const DataSymbol& symbol,
                                 std::size_t source_index, const SourceFile& source,
                                 const std::vector<SourceFile>& headers);

// The files the source names by #include "...", as written.
std::vector<std::string> included_files(const SourceFile& source);
