// SPDX-License-Identifier: MIT
#include "link_map.h"

#include <fstream>
#include <regex>

#include "trace_error.h"

namespace {

std::uint32_t linear(const std::string& segment, const std::string& offset) {
  return static_cast<std::uint32_t>(std::stoul(segment, nullptr, 16) * 16 +
                                    std::stoul(offset, nullptr, 16));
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
  const std::size_t space = symbol.rfind(' ', end - 1);
  return symbol.substr(space == std::string::npos ? 0 : space + 1,
                       end - (space == std::string::npos ? 0 : space + 1));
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
  std::ifstream in(path);
  if (!in) {
    throw TraceError("cannot read the map " + path);
  }
  static const std::regex segment_line(
      R"(^_TEXT +CODE +(?:[A-Za-z0-9_]+ +)?([0-9a-fA-F]{4}):([0-9a-fA-F]{4}) +([0-9a-fA-F]+)\s*$)");
  static const std::regex module_line(R"(^Module: ([^(]+)\(.*\)\s*$)");
  static const std::regex symbol_line(R"(^([0-9a-fA-F]{4}):([0-9a-fA-F]{4})[*+ ] +(.+?)\s*$)");
  LinkMap map;
  bool has_code = false;
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, segment_line)) {
      map.code_start = linear(match[1], match[2]);
      map.code_end = map.code_start + static_cast<std::uint32_t>(std::stoul(match[3], nullptr, 16));
      has_code = true;
    } else if (std::regex_match(line, match, module_line)) {
      map.modules.push_back({match[1], {}});
    } else if (!map.modules.empty() && std::regex_match(line, match, symbol_line)) {
      map.modules.back().symbols.push_back({routine_name(match[3]), linear(match[1], match[2])});
    }
  }
  if (!has_code || map.modules.empty()) {
    throw TraceError(path + " is not a wlink map of the image: it names no code segment or module");
  }
  return map;
}
