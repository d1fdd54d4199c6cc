// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What wlink's map says of the image: where its code lies, and each
// module's symbols with their addresses, in the order the modules were
// linked.
struct MapSymbol {
  std::string name; // as the code names it: "OUTCHAR", not its signature
  std::uint32_t address;
};

struct MapModule {
  std::string object; // "outchar.obj"
  std::vector<MapSymbol> symbols;
};

struct LinkMap {
  std::uint32_t code_start = 0; // the segment _TEXT, as addresses in the image's segment
  std::uint32_t code_end = 0;
  std::vector<MapModule> modules;

  // The address of a symbol; a map without it is a TraceError.
  std::uint32_t address_of(const std::string& name) const;
};

LinkMap read_link_map(const std::string& path);
