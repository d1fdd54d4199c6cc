// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// What the web page may fetch for the default run's recording, compressed
// as a static host serves it: held by a test.
inline constexpr std::size_t TRACE_JSON_GZIP_BUDGET = 150'000;

// And for the BIOS's part of the run on the real BIOS, which the page
// fetches only when a call is first entered.
inline constexpr std::size_t BIOS_JSON_GZIP_BUDGET = 400'000;

// The same from the screen's last row, where every LF scrolls: each byte a
// scroll moves is an item of its own in its step's derivations, so the part
// is four times the size.
inline constexpr std::size_t SCROLLING_BIOS_JSON_GZIP_BUDGET = 1'000'000;

// What a recording may take while it is made: its steps and their reads and
// writes as the recorder holds them, with their heap blocks, counted as they
// come, each step's derivations among them. The default run on the real BIOS
// counts 15.7 MB of it, and 42.6 MB from the screen's last row, where every
// LF scrolls; a run past it is stopped there and refused, before it can take
// the machine's memory.
inline constexpr std::size_t RECORDING_MEMORY_BUDGET = 64u << 20;

// And what one file of it may be, the program's or the BIOS's part.
inline constexpr std::size_t RECORDING_FILE_BUDGET = 32u << 20;
