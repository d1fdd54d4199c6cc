// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cpu_state.h"

// The 8088's clock cycles for one instruction, from Intel's published
// timings: the 8086's base cycles, the effective address's cycles (two more
// for a segment override), and four more for each word the 8088's 8-bit
// bus moves. A jump's figure depends on whether it was taken, a repeated
// string instruction's and a shift by CL's on the count: the state after
// the instruction tells both. MUL, IMUL, DIV and IDIV, whose published
// figures are ranges, count at the top of the range. Left out: the
// prefetch queue, wait states and the DMA refresh of memory, which make a
// real 8088 slower still.
//
// Empty for an instruction the 8088 lacks or one with no published figure
// (the coprocessor's escapes).
std::optional<std::uint32_t> cycles_8088(std::span<const std::uint8_t> bytes,
                                         const CpuState& before, const CpuState& after);

// The IBM PC's processor clock, 4.77 MHz: its 14.31818 MHz crystal divided
// by 3.
inline constexpr std::uint32_t IBM_PC_CRYSTAL_HZ = 14318180;
inline constexpr std::uint32_t IBM_PC_CLOCK_DIVISOR = 3;
inline constexpr double IBM_PC_HZ = static_cast<double>(IBM_PC_CRYSTAL_HZ) / IBM_PC_CLOCK_DIVISOR;
