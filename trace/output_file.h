// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

// One file to write: where, and its whole text.
struct OutputFile {
  std::string path;
  std::string_view contents;
};

// Writes the files whole, or none of them: each is checked (within its
// budget, naming a regular file or none, through any links) before any is
// written, then written into a new file beside it, and only when all are
// complete is each renamed over its file, so that a full disk, a failed
// write or a SIGINT, SIGTERM or SIGHUP leaves the old files as they were
// and no new file beside them. At most two files. Any fault is a
// TraceError.
void replace_files(std::span<const OutputFile> files);

// replace_files of the one file.
void replace_file(const std::string& path, std::string_view contents);

// The file a write to path lands on: through its links to the file itself,
// and "missing/../x" as x, which the path names only once resolved.
std::string resolved_output(const std::string& path);

// Whether a write to output would land on the file other names, existing
// or not: the same resolved path, or the same inode.
bool same_output(const std::string& output, const std::string& other);

// The folder a path names its file in, links in the folder's path
// followed: what a web server beside the file would serve it from.
std::string output_folder(const std::string& path);
