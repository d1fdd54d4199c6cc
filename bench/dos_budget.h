// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What the DOS image may cost, held by a test and printed by the benchmark:
// what it costs now, so that any growth fails. The DOS 1 end is in the
// bytes; the instructions run to DOS 2's end, function 4Ch.
struct DosBudget {
  std::uint64_t image_bytes;
  std::uint64_t instructions; // from the entry to DOS's end, on an 8086
  std::uint32_t stack_bytes;  // of its own, below its stack top
};

inline constexpr DosBudget DOS_BUDGET{167, 1441, 12};
