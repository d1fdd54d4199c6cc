// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most a .COM can hold: its segment less the PSP and DOS's stack word.
inline constexpr std::size_t LARGEST_COM = 0xFF00 - 2;

// Reads a DOS .COM program; a file that cannot be one is a TraceError.
std::vector<std::uint8_t> read_com_image(const std::string& path);

// The file's name without its folder: "ALPHAMSG.COM".
std::string com_image_name(const std::string& path);
