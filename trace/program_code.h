// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulated_pc.h"

// The image's code as its build describes it: each instruction with its
// disassembly, the routine it belongs to (from wlink's map) and the source
// line that made it (from the objects' line numbers, line_marks.h), or the
// lines where they give no single one.
struct Routine {
  std::string name;
  std::uint32_t start;
  std::uint32_t end; // one past its last byte
};

struct SourceFile {
  std::string path; // relative to the project's folder
  std::vector<std::string> lines;
};

struct CodeInstruction {
  std::uint32_t ip;
  std::vector<std::uint8_t> bytes;
  std::string mnemonic;
  std::string text; // "mov sp, 0x5b6"
  std::size_t routine;
  std::size_t source;
  unsigned line;
  unsigned line_end; // the last line of its mark; line itself for one line
};

struct ProgramCode {
  std::vector<Routine> routines; // in address order
  std::vector<SourceFile> sources;
  std::vector<CodeInstruction> code; // in address order
  ImageLayout layout;

  // The instruction at an IP; none is a TraceError.
  std::size_t instruction_at(std::uint32_t ip) const;
};

// Where the recorder finds what the build says of the image.
struct BuildInfo {
  std::string map;         // wlink's map
  std::string objects;     // the folder of the objects the map names
  std::string source_root; // the folder source paths are relative to
};

// Reads the map and objects, checks that they describe this image byte for
// byte, and disassembles its code. Any mismatch is a TraceError.
ProgramCode describe_program(const std::vector<std::uint8_t>& image, const BuildInfo& build);
