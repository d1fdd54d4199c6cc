// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Writes the file whole or not at all: into a new file beside it, then
// renamed over it, so that a full disk or a failed write leaves the old
// file as it was. A path that names something other than a regular file
// (through any links) is refused. Any fault is a TraceError.
void replace_file(const std::string& path, const std::string& contents);
