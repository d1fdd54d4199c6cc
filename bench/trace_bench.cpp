// SPDX-License-Identifier: MIT
// Prints what the recorder costs: the wall time of alphamsg-trace writing
// the default run's JSON (the whole image run, from start to DOS's end,
// with its map, objects and disassembly read; budget one second), and that
// JSON's size, raw and gzipped (budget held by a test); and the size of the
// largest recording it makes of the image, on the careless BIOS, whose every
// call leaves junk below SP that the recording holds as writes; and on the
// real BIOS, from the top and from the last row, both files of it and the
// time they take, every one of the BIOS's steps with its derivations
// worked out too (budget one second).

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "gzip_size.h"
#include "trace_budget.h"

extern char** environ;

namespace {

constexpr int RUNS = 10;
// Far longer than a run takes: a recorder that hangs is ended and fails.
constexpr int RUN_BOUND_MS = 60 * 1000;

// One run of the recorder, as a user starts it; its wall time, or a
// negative one if it failed or did not end within its bound.
double timed_run(const std::string& json, const std::vector<std::string>& options = {}) {
  std::vector<std::string> words{ALPHAMSG_TRACE};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {"--json", json, ALPHAMSG_COM});
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  // Waited for through a pidfd, so that the bound costs the timing nothing
  // (by the system call: glibc 2.36's header lacks C linkage for C++).
  const auto pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  pollfd ended{pidfd, POLLIN, 0};
  const bool in_time = pidfd >= 0 && poll(&ended, 1, RUN_BOUND_MS) == 1;
  if (!in_time) {
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (pidfd >= 0) {
    close(pidfd);
  }
  return in_time && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

} // namespace

int main() {
  const std::string json = (std::filesystem::temp_directory_path() /
                            ("alphamsg-trace-bench-" + std::to_string(getpid()) + ".json"))
                               .string();
  std::vector<double> times;
  for (int i = 0; i < RUNS; ++i) {
    const double took = timed_run(json);
    if (took < 0) {
      std::fprintf(stderr, "trace_bench: the recorder failed or did not end within %d s\n",
                   RUN_BOUND_MS / 1000);
      std::filesystem::remove(json);
      return 1;
    }
    times.push_back(took);
  }
  std::ifstream in(json, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(json);
  std::ranges::sort(times);
  std::printf("recorder:       %6.1f ms    median of %d runs, fastest %.1f ms (budget 1000 ms)\n",
              times[RUNS / 2] * 1000, RUNS, times.front() * 1000);
  const std::optional<std::size_t> compressed = gzip_size(text);
  if (!compressed) {
    std::fprintf(stderr, "trace_bench: zlib cannot compress the JSON\n");
    return 1;
  }
  std::printf("trace JSON:     %6zu bytes, %zu gzipped (budget %zu)\n", text.size(), *compressed,
              TRACE_JSON_GZIP_BUDGET);

  if (timed_run(json, {"--careless-bios"}) < 0) {
    std::fprintf(stderr, "trace_bench: the recorder failed on the careless BIOS\n");
    std::filesystem::remove(json);
    return 1;
  }
  std::ifstream careless_in(json, std::ios::binary);
  const std::string careless{std::istreambuf_iterator<char>(careless_in),
                             std::istreambuf_iterator<char>()};
  std::filesystem::remove(json);
  const std::optional<std::size_t> careless_compressed = gzip_size(careless);
  if (!careless_compressed) {
    std::fprintf(stderr, "trace_bench: zlib cannot compress the careless BIOS's JSON\n");
    return 1;
  }
  std::printf("careless BIOS:  %6zu bytes, %zu gzipped (its junk below SP among the writes)\n",
              careless.size(), *careless_compressed);

  // On the real BIOS, where it is built: the program's part and the BIOS's.
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    std::printf("real BIOS:      not built (tools/pc-bios), neither of its files measured\n");
    return 0;
  }
  // From the top and from the last row, where every LF scrolls.
  const std::string bios_json = json + ".bios";
  for (const char* row : {"0", "24"}) {
    std::vector<double> real_times;
    for (int i = 0; i < RUNS; ++i) {
      const double took =
          timed_run(json, {"--bios", "real", "--start-row", row, "--bios-json", bios_json});
      if (took < 0) {
        std::fprintf(stderr, "trace_bench: the recorder failed on the real BIOS from row %s\n",
                     row);
        std::filesystem::remove(json);
        std::filesystem::remove(bios_json);
        return 1;
      }
      real_times.push_back(took);
    }
    std::ranges::sort(real_times);
    std::printf("real BIOS from row %s: %.1f ms, median of %d runs (budget 1000 ms)\n", row,
                real_times[RUNS / 2] * 1000, RUNS);
    for (const auto& [file, name, budget] :
         {std::tuple{json, "  the program's:", TRACE_JSON_GZIP_BUDGET},
          std::tuple{bios_json, "  its BIOS part:",
                     row[0] == '0' ? BIOS_JSON_GZIP_BUDGET : SCROLLING_BIOS_JSON_GZIP_BUDGET}}) {
      std::ifstream part_in(file, std::ios::binary);
      const std::string part{std::istreambuf_iterator<char>(part_in),
                             std::istreambuf_iterator<char>()};
      std::filesystem::remove(file);
      const std::optional<std::size_t> part_compressed = gzip_size(part);
      if (!part_compressed) {
        std::fprintf(stderr, "trace_bench: zlib cannot compress %s\n", file.c_str());
        return 1;
      }
      std::printf("%s %7zu bytes, %zu gzipped (budget %zu)\n", name, part.size(), *part_compressed,
                  budget);
    }
  }
  return 0;
}
