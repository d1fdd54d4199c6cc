// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// What the web page may fetch for the default run's recording, compressed
// as a static host serves it: held by a test.
inline constexpr std::size_t TRACE_JSON_GZIP_BUDGET = 150'000;

// And for the BIOS's part of the run on the real BIOS, which the page
// fetches only when a call is first entered.
inline constexpr std::size_t BIOS_JSON_GZIP_BUDGET = 400'000;
