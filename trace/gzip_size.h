// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The bytes text takes gzipped at zlib's best compression: the measure the
// recording's budget is held to. Empty when zlib fails.
std::optional<std::size_t> gzip_size(const std::string& text);
