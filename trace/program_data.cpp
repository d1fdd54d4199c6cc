// SPDX-License-Identifier: MIT
#include "program_data.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "trace_error.h"

#include "emulated_pc.h"

namespace {

// The file's text with its // comments left out, lines joined.
std::string code_text(const SourceFile& file) {
  std::string text;
  for (const std::string& line : file.lines) {
    text += line.substr(0, line.find("//"));
    text += '\n';
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Each NAME[COUNT] with COUNT an identifier, the first for each name. Every
// scan goes forward from a bracket to the next non-name byte, so the whole
// is linear in the text.
std::unordered_map<std::string, std::string> array_counts(const std::string& text) {
  std::unordered_map<std::string, std::string> counts;
  for (std::size_t open = text.find('['); open != std::string::npos;
       open = text.find('[', open + 1)) {
    std::size_t first = open;
    while (first > 0 && is_name_char(text[first - 1])) {
      --first;
    }
    std::size_t at = open + 1;
    while (at < text.size() && is_space(text[at])) {
      ++at;
    }
    const std::size_t count_start = at;
    while (at < text.size() && is_name_char(text[at])) {
      ++at;
    }
    const std::string count = text.substr(count_start, at - count_start);
    while (at < text.size() && is_space(text[at])) {
      ++at;
    }
    if (first == open || at >= text.size() || text[at] != ']' || count.empty() ||
        std::isdigit(static_cast<unsigned char>(count.front())) != 0) {
      continue;
    }
    counts.try_emplace(text.substr(first, open - first), count);
  }
  return counts;
}

} // namespace

ModuleData::Declarations ModuleData::declarations_of(const SourceFile& file) {
  const std::string text = code_text(file);
  Declarations found;
  found.counts = array_counts(text);
  // Each enum's body, the search going on after its closing brace.
  for (std::size_t at = text.find("enum"); at != std::string::npos;) {
    const std::size_t open = text.find('{', at);
    const std::size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) {
      break;
    }
    const std::string body = text.substr(open + 1, close - open - 1);
    at = text.find("enum", close);
    if (body.find('=') != std::string::npos) {
      continue; // an enumerator with a value of its own: none takes its place's
    }
    std::vector<std::string> names;
    for (std::size_t from = 0; from <= body.size();) {
      std::size_t comma = body.find(',', from);
      comma = comma == std::string::npos ? body.size() : comma;
      std::string name = trimmed(body.substr(from, comma - from));
      if (!name.empty()) {
        found.enumerators.try_emplace(name, found.enumerations.size(), names.size());
        names.push_back(std::move(name));
      }
      from = comma + 1;
    }
    found.enumerations.push_back(std::move(names));
  }
  return found;
}

ModuleData::ModuleData(const SourceFile& source, const std::vector<SourceFile>& headers) {
  files.push_back(declarations_of(source));
  for (const SourceFile& header : headers) {
    files.push_back(declarations_of(header));
  }
  // "X" stands in a line where X lies between two quotes next to each other.
  for (std::size_t line = 0; line < source.lines.size(); ++line) {
    const std::string& text = source.lines[line];
    for (std::size_t open = text.find('"'); open != std::string::npos;) {
      const std::size_t close = text.find('"', open + 1);
      if (close == std::string::npos) {
        break;
      }
      const auto number = static_cast<unsigned>(line + 1);
      const auto [known, added] =
          literal_lines.try_emplace(text.substr(open + 1, close - open - 1), number);
      if (!added && known->second != number) {
        known->second = 0; // more than one line holds it: none is named
      }
      open = close;
    }
  }
}

std::vector<DataItem> ModuleData::items(const std::vector<std::uint8_t>& image,
                                        const DataSymbol& symbol, std::size_t source_index) const {
  std::vector<DataItem> items;
  const std::uint32_t image_end = COM_IMAGE_START + static_cast<std::uint32_t>(image.size());
  const std::uint32_t end = std::min(symbol.end, image_end);
  // A symbol that is not Texts end to end is one piece, under its name.
  bool texts = symbol.start < end && image[end - 1 - COM_IMAGE_START] == 0;
  std::uint32_t from = symbol.start;
  for (std::uint32_t at = symbol.start; texts && at < end; ++at) {
    if (image[at - COM_IMAGE_START] == 0) {
      texts = at > from;
      items.push_back({"", from, at + 1, source_index, 0});
      from = at + 1;
      if (items.size() > MOST_DATA_ITEMS) {
        throw TraceError("the map's " + symbol.name + " holds more than " +
                         std::to_string(MOST_DATA_ITEMS) + " texts, more than the recorder names");
      }
    }
  }
  if (!texts || items.empty()) {
    return {{symbol.name, symbol.start, symbol.end, source_index, 0}};
  }

  // The enumeration that counts the array, in the first file that declares
  // its count and then the first that lists as many enumerators before it.
  std::string count;
  for (const Declarations& file : files) {
    const auto found = file.counts.find(symbol.name);
    if (found != file.counts.end()) {
      count = found->second;
      break;
    }
  }
  const std::vector<std::string>* names = nullptr;
  for (const Declarations& file : files) {
    const auto found = count.empty() ? file.enumerators.end() : file.enumerators.find(count);
    if (found != file.enumerators.end() && found->second.second == items.size()) {
      names = &file.enumerations[found->second.first];
      break;
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    DataItem& item = items[i];
    item.name = names != nullptr ? (*names)[i] : symbol.name + "[" + std::to_string(i) + "]";
    const std::string text(image.begin() + (item.start - COM_IMAGE_START),
                           image.begin() + (item.end - 1 - COM_IMAGE_START));
    const auto line = literal_lines.find(text);
    if (text.find('"') == std::string::npos && line != literal_lines.end()) {
      item.line = line->second;
    }
  }
  return items;
}

std::vector<DataItem> data_items(const std::vector<std::uint8_t>& image, const DataSymbol& symbol,
                                 std::size_t source_index, const SourceFile& source,
                                 const std::vector<SourceFile>& headers) {
  return ModuleData(source, headers).items(image, symbol, source_index);
}

std::vector<std::string> included_files(const SourceFile& source) {
  std::vector<std::string> files;
  std::unordered_set<std::string> seen;
  for (const std::string& line : source.lines) {
    const std::string text = trimmed(line);
    if (!text.starts_with("#include")) {
      continue;
    }
    const std::size_t open = text.find('"');
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close != std::string::npos) {
      std::string file = text.substr(open + 1, close - open - 1);
      if (seen.insert(file).second) {
        files.push_back(std::move(file));
      }
    }
  }
  return files;
}
