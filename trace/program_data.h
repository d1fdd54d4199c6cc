// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "source_file.h"

// A piece of the image's data: a Text with its zero byte.
struct DataItem {
  std::string name; // "MSG1"
  std::uint32_t start;
  std::uint32_t end;                 // one past its last byte
  std::optional<std::size_t> source; // index into the sources
  unsigned line = 0;                 // 0: no line of the source holds it
};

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
