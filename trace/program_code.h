// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "program_data.h"
#include "source_file.h"
#include "step_facts.h"

// The image's code as its build describes it: each instruction with its
// disassembly, the routine it belongs to (from wlink's map) and the source
// line that made it (from the objects' line numbers, line_marks.h), or the
// lines where they give no single one.
struct Routine {
  std::string name;
  std::uint32_t start;
  std::uint32_t end; // one past its last byte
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
  InstructionFacts facts;
  AccessFacts access;
};

struct ProgramCode {
  std::vector<Routine> routines; // in address order
  std::vector<SourceFile> sources;
  std::vector<CodeInstruction> code; // in address order
  std::vector<DataItem> data;        // in address order
  ImageLayout layout;
  std::vector<std::string> inputs; // every file read to describe it: map, objects, sources

  // The instruction at an IP; none is a TraceError.
  std::size_t instruction_at(std::uint32_t ip) const;
};

// One instruction as Capstone reads it at ip: its mnemonic and its text
// ("mov sp, 0x5b6"); empty where the bytes hold none.
struct Disassembly {
  std::string mnemonic;
  std::string text;
  std::size_t length = 0;
  InstructionFacts facts;
  AccessFacts access;
};
Disassembly disassemble(const std::vector<std::uint8_t>& bytes, std::uint16_t ip);

// Where the recorder finds what the build says of the image.
struct BuildInfo {
  std::string map;         // wlink's map
  std::string objects;     // the folder of the objects the map names, or one of them
  std::string source_root; // the source tree: every source is read from inside it
  std::string linked;      // the image as the link wrote it, which the image must be
};

// Reads the map and objects, checks that the image is the one the build
// linked byte for byte and that the objects' code is where the map puts it,
// and disassembles its code. Any mismatch is a TraceError.
ProgramCode describe_program(const std::vector<std::uint8_t>& image, const BuildInfo& build);
