// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A command a test ran, and what it left.
struct TraceRun {
  int status = -1;
  std::string out;
  std::string err;
  long peak_kilobytes = 0; // the most resident memory of the command, its children's too
};

std::string read_text(const std::filesystem::path& path);

// A command run under coreutils' timeout, its output kept in the folder.
TraceRun run_command(const std::filesystem::path& folder, const std::vector<std::string>& args);

// The recorder, or another build of it, run on the arguments.
TraceRun run_trace(const std::filesystem::path& folder, const std::vector<std::string>& args,
                   const std::string& recorder = ALPHAMSG_TRACE);
