// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cpu_state.h"

// The 8088's clock cycles for one step, from Intel's published timings
// (docs/time-on-an-8088.md names the table): the 8086's base cycles, the
// effective address's cycles (two more for a segment override), and four
// more for each word the 8088's 8-bit bus moves. A jump's figure depends on
// whether it was taken, a repeated string instruction's and a shift by CL's
// on the count: the state after the step tells both. MUL, IMUL, DIV and
// IDIV, whose published figures are ranges, count at the top of the range.
// Left out: the prefetch queue, wait states and the DMA refresh of memory,
// which make a real 8088 slower still.
//
// The parts add up to the step's cycles.
struct CycleParts {
  std::uint32_t base = 0;    // the table's figure for the instruction, a shift's count in it
  std::uint32_t ea = 0;      // the effective address's, a segment override's 2 in it
  std::uint32_t bus = 0;     // 4 for each word the 8-bit bus moves, in two bytes
  std::uint32_t jump = 0;    // a jump taken: its figure above the one not taken
  std::uint32_t setup = 0;   // a repeated string instruction's set-up, on its first step
  std::uint32_t repeats = 0; // its figure per repetition, for each this step made
  std::uint32_t prefix = 0;  // LOCK's 2, and a segment override's where no EA counts it

  std::uint32_t total() const { return base + ea + bus + jump + setup + repeats + prefix; }
  bool operator==(const CycleParts&) const = default;
};

// The emulated CPU runs a repeated string instruction a repetition a step,
// so its set-up is counted on the step that starts it: `repeating` says the
// step goes on with the same instruction the step before left unfinished.
// Empty for an instruction the 8088 lacks or one with no published figure
// (the coprocessor's escapes).
std::optional<CycleParts> cycle_parts_8088(std::span<const std::uint8_t> bytes,
                                           const CpuState& before, const CpuState& after,
                                           bool repeating);

// Whether a step left a repeated string instruction to run again: the CPU
// stayed on it.
bool leaves_repeat_unfinished(std::span<const std::uint8_t> bytes, const CpuState& before,
                              const CpuState& after);

// Counts a run's steps in the order they ran, each with whether it goes on
// with the step before.
class CycleCounter {
public:
  std::optional<CycleParts> count(std::span<const std::uint8_t> bytes, const CpuState& before,
                                  const CpuState& after) {
    const std::optional<CycleParts> parts = cycle_parts_8088(bytes, before, after, repeating);
    repeating = leaves_repeat_unfinished(bytes, before, after);
    return parts;
  }

private:
  bool repeating = false;
};

// One instruction's cycles, run whole as one step (a repeated string
// instruction from its start).
inline std::optional<std::uint32_t> cycles_8088(std::span<const std::uint8_t> bytes,
                                                const CpuState& before, const CpuState& after) {
  const std::optional<CycleParts> parts = cycle_parts_8088(bytes, before, after, false);
  return parts ? std::optional<std::uint32_t>(parts->total()) : std::nullopt;
}

// The IBM PC's processor clock, 4.77 MHz: its 14.31818 MHz crystal divided
// by 3.
inline constexpr std::uint32_t IBM_PC_CRYSTAL_HZ = 14318180;
inline constexpr std::uint32_t IBM_PC_CLOCK_DIVISOR = 3;
inline constexpr double IBM_PC_HZ = static_cast<double>(IBM_PC_CRYSTAL_HZ) / IBM_PC_CLOCK_DIVISOR;
