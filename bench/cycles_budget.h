// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The 8088 cycles the image's run may take from its entry to DOS's end, the
// model BIOS's calls not counted (cycles_8088.h): what it takes now, so
// that a slower build fails. Held by a test and printed by the benchmark.
inline constexpr std::uint64_t DOS_CYCLES_BUDGET = 19961;
