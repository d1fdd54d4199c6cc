// SPDX-License-Identifier: MIT
#include "link_map.h"

#include <sstream>

#include "input_file.h"
#include "trace_error.h"

namespace {

// wlink's map of a .COM is a few kilobytes of short lines; these bounds
// are far past any it writes.
constexpr std::size_t LARGEST_MAP = 1 << 20;
constexpr std::size_t LONGEST_LINE = 1024;
// A .COM's segment and a little over, for a size that spans it whole.
constexpr std::uint32_t LARGEST_SEGMENT = 0x10000;

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!is_hex_digit(c)) {
      return false;
    }
  }
  return true;
}

std::uint32_t hex_value(std::string_view text) {
  std::uint32_t value = 0;
  for (const char c : text) {
    const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value << 4 | digit;
  }
  return value;
}

// "SSSS:OOOO", the address of a symbol or segment, made linear.
bool is_address(std::string_view text) {
  return text.size() == 9 && text[4] == ':' && all_hex(text.substr(0, 4)) &&
         all_hex(text.substr(5, 4));
}

std::uint32_t linear(std::string_view address) {
  return hex_value(address.substr(0, 4)) * 16 + hex_value(address.substr(5, 4));
}

// "void __near OUTCHAR( char unsigned )" is OUTCHAR; "START_" is START, a
// C name with the underscore Open Watcom's register convention appends.
std::string routine_name(const std::string& symbol) {
  const std::size_t open = symbol.find_first_of("([");
  if (open == std::string::npos) {
    const bool watcom_c = symbol.size() > 1 && symbol.back() == '_';
    return watcom_c ? symbol.substr(0, symbol.size() - 1) : symbol;
  }
  std::size_t end = open;
  while (end > 0 && symbol[end - 1] == ' ') {
    --end;
  }
  const std::size_t space = end == 0 ? std::string::npos : symbol.rfind(' ', end - 1);
  return symbol.substr(space == std::string::npos ? 0 : space + 1,
                       end - (space == std::string::npos ? 0 : space + 1));
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

} // namespace

std::uint32_t LinkMap::address_of(const std::string& name) const {
  for (const MapModule& module : modules) {
    for (const MapSymbol& symbol : module.symbols) {
      if (symbol.name == name) {
        return symbol.address;
      }
    }
  }
  throw TraceError("the map names no symbol " + name);
}

LinkMap read_link_map(const std::string& path) {
  const std::vector<std::string> lines =
      text_lines(read_input_file(path, LARGEST_MAP, "the map"), LONGEST_LINE, "the map " + path);
  LinkMap map;
  bool has_code = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string where = "line " + std::to_string(n + 1) + " of the map " + path;
    const std::vector<std::string> words = words_of(line);
    if (words.size() >= 4 && words.size() <= 5 && words[0] == "_TEXT" && words[1] == "CODE") {
      // _TEXT CODE [group] SSSS:OOOO size
      const std::string& address = words[words.size() - 2];
      const std::string& size = words.back();
      if (!is_address(address)) {
        throw TraceError(std::string(where)
                             .append(": the address of _TEXT, '")
                             .append(address)
                             .append("', is not SSSS:OOOO in hex"));
      }
      if (!all_hex(size) || size.size() > 8 || hex_value(size) > LARGEST_SEGMENT) {
        throw TraceError(std::string(where)
                             .append(": the size of _TEXT, '")
                             .append(size)
                             .append("', is not a hex number of at most 10000h"));
      }
      map.code_start = linear(address);
      map.code_end = map.code_start + hex_value(size);
      has_code = true;
    } else if (line.starts_with("Module: ")) {
      // "Module: outchar.obj(outchar.obj)"
      const std::size_t open = line.find('(', 8);
      if (open == std::string::npos || open == 8 || trimmed(line).back() != ')') {
        throw TraceError(where + ": a module line is not 'Module: OBJECT(FILE)'");
      }
      map.modules.push_back({line.substr(8, open - 8), {}});
    } else if (!map.modules.empty() && line.size() > 10 && is_address(line.substr(0, 9)) &&
               (line[9] == '*' || line[9] == '+' || line[9] == ' ') && line[10] == ' ') {
      // "0000:013b*     void __near OUTCHAR( char unsigned )"
      const std::string symbol = trimmed(line.substr(10));
      if (!symbol.empty()) {
        map.modules.back().symbols.push_back({routine_name(symbol), linear(line.substr(0, 9))});
      }
    }
  }
  if (!has_code || map.modules.empty()) {
    throw TraceError(path + " is not a wlink map of the image: it names no code segment or module");
  }
  return map;
}
