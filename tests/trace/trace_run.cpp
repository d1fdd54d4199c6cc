// SPDX-License-Identifier: MIT
#include "trace_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Far longer than a run takes; coreutils' timeout ends one that hangs.
constexpr const char* RUN_BOUND_SECONDS = "60";

} // namespace

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TraceRun run_command(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> command{"timeout", "-k", "5", RUN_BOUND_SECONDS};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const std::string out = (folder / "stdout").string();
  const std::string err = (folder / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  TraceRun run;
  if (posix_spawnp(&child, "timeout", &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start the recorder";
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kilobytes = usage.ru_maxrss;
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

TraceRun run_trace(const std::filesystem::path& folder, const std::vector<std::string>& args,
                   const std::string& recorder) {
  std::vector<std::string> command{recorder};
  command.insert(command.end(), args.begin(), args.end());
  return run_command(folder, command);
}
