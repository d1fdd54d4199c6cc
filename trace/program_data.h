// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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

// The most Texts the image's data may hold in all: this program's has four.
inline constexpr std::size_t MOST_DATA_ITEMS = 4096;

// What one module's source and the headers it includes say of its data,
// read once, in time linear in their size, for all of its symbols.
class ModuleData {
public:
  ModuleData(const SourceFile& source, const std::vector<SourceFile>& headers);

  // The symbol's Texts, each with its zero byte. Each is named by the
  // enumerator that indexes it where the source or one of the headers it
  // includes declares the array by an enumeration's count (MESSAGES[COUNT]
  // with enum { MSG1, MSG2, ..., COUNT }), else NAME[i]; and put at the line
  // of source that holds its literal, where exactly one line does.
  std::vector<DataItem> items(const std::vector<std::uint8_t>& image, const DataSymbol& symbol,
                              std::size_t source_index) const;

private:
  // Of one file's code, comments left out: each array's count, as in
  // NAME[COUNT], by the array's name, and the enumerations without values.
  struct Declarations {
    std::unordered_map<std::string, std::string> counts;
    std::vector<std::vector<std::string>> enumerations;
    // Each enumerator, by name: its enumeration and place, where it is first.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> enumerators;
  };
  static Declarations declarations_of(const SourceFile& file);

  std::vector<Declarations> files; // the source's, then each header's
  // Each text written as a literal "..." in the source, by its text: the
  // line that holds it, 0 where more than one does.
  std::unordered_map<std::string, unsigned> literal_lines;
};

// One symbol's items, its module read for it alone.
std::vector<DataItem> data_items(const std::vector<std::uint8_t>& image, const DataSymbol& symbol,
                                 std::size_t source_index, const SourceFile& source,
                                 const std::vector<SourceFile>& headers);

// The files the source names by #include "...", as written, each once.
std::vector<std::string> included_files(const SourceFile& source);
