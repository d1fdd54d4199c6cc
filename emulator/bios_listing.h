// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Where a BIOS instruction comes from, read from nasm's listing of the ROM:
// the routine (the last label without a dot before it), the label as nasm
// names it ("int_10_fn0E.scroll" for a local one), the source file (the
// .inc it was included from, or the main .asm) and line, and the line's
// text as written.
struct BiosSourceLine {
  std::string routine;
  std::string label;
  std::string file;
  int line = 0;
  std::string text;
  std::uint32_t address = 0; // linear, where the line's bytes start
  std::uint32_t length = 0;  // its bytes
};

class BiosListing {
public:
  // The listing of the ROM whose first byte lies at rom_start, linear. A
  // listing that cannot be read holds no lines and says why in fault.
  BiosListing(const std::string& path, std::uint32_t rom_start);

  // The line whose bytes hold linear address; empty outside them all.
  std::optional<BiosSourceLine> at(std::uint32_t address) const;
  // The linear address of a label (a routine or "routine.local").
  std::optional<std::uint32_t> address_of(const std::string& label) const;

  std::size_t size() const { return lines.size(); }
  // A source file's lines as the listing gives them, by number from 1, as
  // written (tabs kept); lines the listing leaves out (in a block a false
  // %if skips) are not among them.
  const std::map<int, std::string>* file(const std::string& name) const;
  std::string fault;

private:
  std::map<std::uint32_t, BiosSourceLine> lines; // by address
  std::map<std::string, std::uint32_t> labels;
  std::map<std::string, std::map<int, std::string>> file_lines;
};
