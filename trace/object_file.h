// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the recorder needs of one OMF object, as Open Watcom's wpp and nasm
// write them: the code it puts in the code segment _TEXT, the offsets of its
// public symbols there, and the source lines the code was made from.
// A public symbol, named as the code names it: OUTCHAR for Open Watcom's
// W?OUTCHAR$N(UI)V, START for the C name START_, as wlink's map shows them.
struct PublicSymbol {
  std::string name;
  std::uint32_t offset; // in its segment
  bool in_code;         // its segment is _TEXT
};

struct ObjectFile {
  std::string source;             // the file it was compiled from, as the compiler named it
  std::uint32_t code_bytes = 0;   // the size of its _TEXT
  std::vector<std::uint8_t> code; // _TEXT as the object holds it, before linking
  std::vector<bool> known; // bytes of code the object gives and the linker leaves as they are
  std::vector<PublicSymbol> publics;
  std::map<std::uint32_t, unsigned> lines; // offset in _TEXT -> line of source, from there on
};

// Reads an object; a file that is not one is a TraceError.
ObjectFile read_object_file(const std::string& path);
