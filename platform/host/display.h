// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// The terminal as the PC's display. Output is gathered here and written at
// the end, so that a whole run normally leaves in one write.

void display_append(const unsigned char* bytes, std::size_t length);

// Writes out what is gathered. Returns 0, or the errno of the write that
// failed.
int display_flush();
