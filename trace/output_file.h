// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Writes the file whole or not at all: into a new file beside it, then
// renamed over it, so that a full disk or a failed write leaves the old
// file as it was. A path that names something other than a regular file
// (through any links) is refused. Any fault is a TraceError.
void replace_file(const std::string& path, const std::string& contents);

// The file a write to path lands on: through its links to the file itself,
// and "missing/../x" as x, which the path names only once resolved.
std::string resolved_output(const std::string& path);

// Whether a write to output would land on the file other names, existing
// or not: the same resolved path, or the same inode.
bool same_output(const std::string& output, const std::string& other);
