// SPDX-License-Identifier: MIT
// The recorder stopped by a signal while it writes the recording: the new
// files beside the old ones are removed, the old ones left as they were,
// and it ends as the signal ends a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "omf_fixture.h"
#include "trace_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct StopCase {
  const char* name;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
  int signal;
  bool real_bios;   // both files: the BIOS part's and the recording's
  const char* line; // what it says
};

class StoppedWrite : public testing::TestWithParam<StopCase> {
protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("alphamsg-stopped-write-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(folder);
    fs::create_directories(folder / "site");
  }
  void TearDown() override { fs::remove_all(folder); }

  // The names in the site's folder, in order.
  std::vector<std::string> site_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "site")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
};

// The recorder started on args with its fsync stalled from the Nth call on,
// its standard error into err, the stopping signals at their defaults.
pid_t start_stalled(const std::vector<std::string>& args, int stalled_fsync, const fs::path& err) {
  std::vector<std::string> command{ALPHAMSG_TRACE};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> settings{std::string("LD_PRELOAD=") + ALPHAMSG_STALL_FSYNC,
                                    "ALPHAMSG_STALL_FSYNC=" + std::to_string(stalled_fsync)};
  for (char** setting = environ; *setting != nullptr; ++setting) {
    settings.emplace_back(*setting);
  }
  std::vector<char*> envp;
  envp.reserve(settings.size() + 1);
  for (std::string& setting : settings) {
    envp.push_back(setting.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A test started in the background would pass on an ignored SIGINT.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&defaults, number);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int failed =
      posix_spawn(&child, ALPHAMSG_TRACE, &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? child : -1;
}

TEST_P(StoppedWrite, RemovesTheNewFilesAndLeavesTheOldOnes) {
  const StopCase& c = GetParam();
  if (c.real_bios && std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built";
  }
  // mov ax, 4C00h; int 21h.
  const SmallProgram program = write_small_program(folder, {0xB8, 0x00, 0x4C, 0xCD, 0x21});
  const fs::path site = folder / "site";
  std::ofstream(site / "t.json") << "old recording\n";
  std::vector<std::string> args{"--json", (site / "t.json").string()};
  std::vector<std::string> old_files{"t.json"};
  if (c.real_bios) {
    std::ofstream(site / "tb.json") << "old part\n";
    args.insert(args.end(), {"--bios", "real", "--bios-json", (site / "tb.json").string()});
    old_files.emplace_back("tb.json");
  }
  args.insert(args.end(),
              {"--map", program.map.string(), "--lines", program.object.string(), "--linked",
               program.image.string(), "--sources", folder.string(), program.image.string()});
  // Stopped in the last file's fsync, when every new file stands beside
  // its old one.
  const int files = static_cast<int>(old_files.size());
  const pid_t recorder = start_stalled(args, files, folder / "stderr");
  ASSERT_GT(recorder, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  while (site_files().size() < old_files.size() * 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(site_files().size(), old_files.size() * 2) << "no new files appeared";
  kill(recorder, c.signal);
  int status = 0;
  ASSERT_EQ(waitpid(recorder, &status, 0), recorder);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
  EXPECT_EQ(read_text(folder / "stderr"), c.line);
  EXPECT_EQ(site_files(), old_files);
  EXPECT_EQ(read_text(site / "t.json"), "old recording\n");
  if (c.real_bios) {
    EXPECT_EQ(read_text(site / "tb.json"), "old part\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedWrite,
    testing::Values(StopCase{"Interrupt", SIGINT, false,
                             "alphamsg-trace: stopped by SIGINT; nothing written\n"},
                    StopCase{"Terminate", SIGTERM, false,
                             "alphamsg-trace: stopped by SIGTERM; nothing written\n"},
                    StopCase{"HangUp", SIGHUP, false,
                             "alphamsg-trace: stopped by SIGHUP; nothing written\n"},
                    StopCase{"InterruptBothFiles", SIGINT, true,
                             "alphamsg-trace: stopped by SIGINT; nothing written\n"},
                    StopCase{"TerminateBothFiles", SIGTERM, true,
                             "alphamsg-trace: stopped by SIGTERM; nothing written\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
