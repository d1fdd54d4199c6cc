// SPDX-License-Identifier: MIT
#include "bios_listing.h"

#include <cctype>
#include <fstream>
#include <vector>

namespace {

// nasm's listing columns: the source line's number, the address, the
// bytes (a '-' at their end when they go on in the next row), the include
// level as <N>, and from column 40 the source.
constexpr std::size_t NUMBER_END = 6;
constexpr std::size_t ADDRESS_AT = 7;
constexpr std::size_t ADDRESS_LENGTH = 8;
constexpr std::size_t BYTES_AT = 16;
constexpr std::size_t BYTES_END = 36;
constexpr std::size_t LEVEL_AT = 36;
constexpr std::size_t SOURCE_AT = 40;

bool all_hex(const std::string& text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A label at the start of a source line: "name:" or ".name:".
std::string label_of(const std::string& source) {
  std::size_t end = 0;
  while (end < source.size() &&
         (std::isalnum(static_cast<unsigned char>(source[end])) != 0 || source[end] == '_' ||
          source[end] == '.' || source[end] == '?' || source[end] == '$' || source[end] == '@')) {
    ++end;
  }
  if (end == 0 || end >= source.size() || source[end] != ':') {
    return "";
  }
  return source.substr(0, end);
}

// The file a "%include" line names, or empty.
std::string included(const std::string& source) {
  const std::string text = trimmed(source);
  if (text.rfind("%include", 0) != 0) {
    return "";
  }
  const auto open = text.find('"');
  const auto close = open == std::string::npos ? open : text.find('"', open + 1);
  return close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

} // namespace

BiosListing::BiosListing(const std::string& path, std::uint32_t rom_start) {
  std::ifstream in(path);
  if (!in) {
    fault = "cannot read the BIOS listing " + path;
    return;
  }
  // The main file's name: the listing's own, as its Makefile names it, is
  // no guide; nasm lists the main file at level 0.
  const std::string main_file = "bios.asm";
  std::vector<std::string> files{main_file};
  std::string pending_include;
  std::string routine;
  std::string label;
  std::vector<std::string> unplaced; // labels before their first bytes
  BiosSourceLine* last = nullptr;
  std::string row;
  while (std::getline(in, row)) {
    if (row.size() < BYTES_AT) {
      continue;
    }
    const std::string number = trimmed(row.substr(0, NUMBER_END));
    const std::string address = trimmed(row.substr(ADDRESS_AT, ADDRESS_LENGTH));
    std::string bytes = trimmed(row.substr(BYTES_AT, BYTES_END - BYTES_AT));
    const std::string level_text =
        row.size() > LEVEL_AT + 2 ? trimmed(row.substr(LEVEL_AT, 3)) : std::string();
    const std::string source = row.size() > SOURCE_AT ? row.substr(SOURCE_AT) : "";
    if (number.empty() || !all_hex(number)) {
      continue;
    }
    std::size_t level = 0;
    if (level_text.size() == 3 && level_text.front() == '<' && level_text.back() == '>') {
      level = static_cast<std::size_t>(level_text[1] - '0');
    }
    // Entering an include: the lines one level deeper are its own. Back at
    // a level, the files deeper than it are done.
    if (level + 1 < files.size()) {
      files.resize(level + 1);
    }
    if (level == files.size() && !pending_include.empty()) {
      files.push_back(pending_include);
    }
    pending_include.clear();
    if (!bytes.empty() && bytes.back() == '-') {
      bytes.pop_back();
    }
    // nasm brackets the bytes of an address it resolved: [4530], (F000).
    std::erase_if(bytes, [](char c) { return c == '[' || c == ']' || c == '(' || c == ')'; });
    // A row with no source and the same number goes on with the bytes of
    // the row before.
    if (!address.empty() && all_hex(address) && all_hex(bytes) && last != nullptr &&
        trimmed(source).empty() && last->line == std::stoi(number) &&
        last->address + last->length == rom_start + std::stoul(address, nullptr, 16)) {
      last->length += static_cast<std::uint32_t>(bytes.size() / 2);
      continue;
    }
    last = nullptr;
    // The line as written, for a view of the whole file.
    const std::size_t text_end = source.find_last_not_of(" \t\r");
    file_lines[level < files.size() ? files[level] : files.back()].try_emplace(
        std::stoi(number), text_end == std::string::npos ? "" : source.substr(0, text_end + 1));
    const std::string found = label_of(trimmed(source));
    if (!found.empty()) {
      if (found.front() == '.') {
        label = routine + found;
      } else {
        routine = found;
        label = found;
      }
      unplaced.push_back(label);
    }
    pending_include = included(source);
    if (address.empty() || !all_hex(address) || !all_hex(bytes)) {
      continue;
    }
    const auto at = rom_start + static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    for (const std::string& name : unplaced) {
      labels.try_emplace(name, at);
    }
    unplaced.clear();
    const std::string file = level < files.size() ? files[level] : files.back();
    auto [entry, added] = lines.try_emplace(
        at, BiosSourceLine{routine, label, file, std::stoi(number), trimmed(source), at,
                           static_cast<std::uint32_t>(bytes.size() / 2)});
    if (added) {
      last = &entry->second;
    }
  }
  if (lines.empty()) {
    fault = "the BIOS listing " + path + " lists no code";
  }
}

std::optional<BiosSourceLine> BiosListing::at(std::uint32_t address) const {
  auto after = lines.upper_bound(address);
  if (after == lines.begin()) {
    return std::nullopt;
  }
  const BiosSourceLine& line = std::prev(after)->second;
  if (address >= line.address + line.length) {
    return std::nullopt;
  }
  return line;
}

const std::map<int, std::string>* BiosListing::file(const std::string& name) const {
  const auto found = file_lines.find(name);
  return found == file_lines.end() ? nullptr : &found->second;
}

std::optional<std::uint32_t> BiosListing::address_of(const std::string& label) const {
  const auto found = labels.find(label);
  if (found == labels.end()) {
    return std::nullopt;
  }
  return found->second;
}
