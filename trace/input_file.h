// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reads a file the recorder is given or finds named in what it is given:
// a regular file only (never a FIFO, device or folder, which could block
// or never end), of at most `most` bytes, checked before it is read.
// `what` names it in a refusal: "the map". Any fault is a TraceError.
std::string read_input_file(const std::string& path, std::size_t most, const std::string& what);

// The same file, through any path or link: both exist and are one inode.
bool same_file(const std::string& a, const std::string& b);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool is_utf8(std::string_view text);

// Text as a terminal may show it: control codes, ESC among them, written
// out as \xNN rather than sent, and C1 controls and bidirectional
// overrides as \uNNNN.
std::string printable(std::string_view text);

// The lines of a text file, each without its "\n" or "\r\n". A line
// longer than `longest` bytes, one that is not UTF-8, or one holding a
// control byte other than tab, a C1 control or a bidirectional override
// (any of which would reach a terminal raw) is a TraceError naming `what`
// and the line's number.
std::vector<std::string> text_lines(const std::string& text, std::size_t longest,
                                    const std::string& what);
