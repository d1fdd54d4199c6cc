// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>

// A number in upper-case hex, as the messages and views write it: "1F4h",
// or with digits given, zero-padded to them: hex(0x100, 4) is "0100h".
std::string hex(std::uint64_t value, int digits = 0);

// Bytes in upper-case hex, two digits each, in order: "0B01", or with a
// separator between them, "0B 01".
std::string hex_bytes(std::span<const std::uint8_t> bytes, const char* separator = "");
