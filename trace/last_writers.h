// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "provenance.h"

// What stood before the first step, by where it lies: the image's bytes,
// the rest of the program's segment (its PSP, its stack) and the registers
// as the loader left them; all else as the BIOS set it up (its data area,
// the vectors, video memory, its ROM).
struct StartLayout {
  std::uint32_t image_start = 0; // linear
  std::uint32_t image_end = 0;   // one past its last byte
  std::uint32_t segment_start = 0;
};

// The writer of every register part, flag and byte of memory as the run
// stands, the program's steps and the BIOS's alike.
class LastWriters {
public:
  explicit LastWriters(const StartLayout& layout);

  Writer of(const Location& location) const;
  void wrote(const Location& location, const Writer& writer);
  void wrote(const std::vector<Derivation>& derivations, const Writer& writer);

private:
  StartLayout layout;
  std::array<Writer, 17> registers{};
  std::array<Writer, 9> flags{};
  // Per byte an index into writers, 0 for what stood before the first step.
  std::vector<std::uint32_t> memory;
  std::vector<Writer> writers;
};
