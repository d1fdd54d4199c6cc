// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fixture/expected_run.h"

namespace {

// Far longer than any run takes, even 1,000 of them on a loaded machine: a
// child still running then has hung, and is killed.
constexpr std::chrono::seconds RUN_BOUND{120};

enum class Stdout { Pipe, DevFull, Closed, ReaderGone };
enum class Sigpipe { Default, Ignored };

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1; // the exit status, when it exited
  int signal = 0;  // the signal that ended it, when one did
  bool timed_out = false;
};

struct Command {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string input;
  Stdout stdout_kind = Stdout::Pipe;
  Sigpipe sigpipe = Sigpipe::Default;
};

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the child, between fork and exec: only async-signal-safe calls,
// on argument and environment arrays made before the fork.
[[noreturn]] void become(const Command& command, char* const* argv, char* const* envp, int in,
                         int out, int err) {
  dup2(in, STDIN_FILENO);
  dup2(err, STDERR_FILENO);
  if (command.stdout_kind == Stdout::Pipe || command.stdout_kind == Stdout::ReaderGone) {
    dup2(out, STDOUT_FILENO);
  } else if (command.stdout_kind == Stdout::DevFull) {
    dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
  } else {
    close(STDOUT_FILENO);
  }
  // Whatever the test runner was started with, the program gets the
  // disposition the case asks for.
  signal(SIGPIPE, command.sigpipe == Sigpipe::Ignored ? SIG_IGN : SIG_DFL);
  execve(argv[0], argv, envp);
  _exit(127);
}

// Reads the child's output and error until both close, or until the bound.
bool read_until_closed(int out, int err, ProgramRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + RUN_BOUND;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

ProgramRun run_command(Command command) {
  ProgramRun run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return run;
  }
  // The input is in the pipe before the program starts, and it is far less
  // than a pipe holds: nothing here writes to a reader that may be gone.
  if (write(in[1], command.input.data(), command.input.size()) !=
      static_cast<ssize_t>(command.input.size())) {
    ADD_FAILURE() << "cannot fill the input pipe";
  }
  close(in[1]);
  if (command.stdout_kind == Stdout::ReaderGone) {
    close(out[0]);
    out[0] = -1;
  }
  std::vector<char*> argv = c_strings(command.args);
  std::vector<char*> envp = c_strings(command.env);
  const pid_t child = fork();
  if (child == 0) {
    close(err[0]);
    if (out[0] >= 0) {
      close(out[0]);
    }
    become(command, argv.data(), envp.data(), in[0], out[1], err[1]);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (out[0] < 0) {
    // Nothing to read: an output that is already closed counts as read.
    out[0] = open("/dev/null", O_RDONLY);
  }
  if (!read_until_closed(out[0], err[0], run)) {
    run.timed_out = true;
    kill(child, SIGKILL);
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  EXPECT_FALSE(run.timed_out) << "still running after " << RUN_BOUND.count() << " s";
  return run;
}

Command program(std::vector<std::string> args = {}, std::vector<std::string> env = {},
                std::string input = "") {
  args.insert(args.begin(), ALPHAMSG_PATH);
  return {std::move(args), std::move(env), std::move(input)};
}

struct Given {
  const char* name;
  friend void PrintTo(const Given& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string input;
};

class ProgramGiven : public testing::TestWithParam<Given> {};

TEST_P(ProgramGiven, ShowsThe96CharactersAndEndsWithStatus0) {
  const ProgramRun run = run_command(program(GetParam().args, GetParam().env, GetParam().input));
  EXPECT_EQ(run.out, expected_display());
  EXPECT_EQ(run.out.size(), 96U);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ProgramGiven,
    testing::Values(Given{"Nothing", {}, {}, ""},
                    Given{"JunkEverywhere",
                          {"--helpme", "-x", "/etc/passwd", std::string("\xFF\x1B[2J", 5), "",
                           "-help", "--version=2", "-hv"},
                          {"TERM=dumb", "LANG=C", "COLUMNS=3", "ALPHAMSG=1", "junk"},
                          std::string("y\n\x04\0QUIT\n", 9)}),
    [](const testing::TestParamInfo<Given>& info) { return info.param.name; });

// -h, --help and --version answer wherever they stand, the first of them
// given, in place of the run.
struct Asked {
  const char* name;
  friend void PrintTo(const Asked& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> args;
  std::string starts; // how the answer begins
};

class ProgramAsked : public testing::TestWithParam<Asked> {};

TEST_P(ProgramAsked, AnswersInPlaceOfTheRun) {
  const ProgramRun run = run_command(program(GetParam().args));
  EXPECT_TRUE(run.out.starts_with(GetParam().starts)) << run.out;
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

const std::string HELP = "usage: alphamsg [-h | --help | --version]\n";
const std::string VERSION = std::string("alphamsg ") + ALPHAMSG_VERSION + "\n";

INSTANTIATE_TEST_SUITE_P(
    Arguments, ProgramAsked,
    testing::Values(Asked{"ShortHelp", {"-h"}, HELP}, Asked{"Help", {"--help"}, HELP},
                    Asked{"HelpAfterJunk", {"-x", "/etc/passwd", "--help"}, HELP},
                    Asked{"Version", {"--version"}, VERSION},
                    Asked{"VersionBeforeHelp", {"--version", "-h"}, VERSION}),
    [](const testing::TestParamInfo<Asked>& info) { return info.param.name; });

// A display that cannot take the picture is not a success. A reader that
// left before the write ends the program as it ends cat or yes: by SIGPIPE,
// silently; where SIGPIPE is ignored, the write's failure is reported.
struct Unwritable {
  const char* name;
  friend void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }
  Stdout kind;
  Sigpipe sigpipe;
  std::string err;
  int status;
  int signal;
};

class ProgramWithUnwritableDisplay : public testing::TestWithParam<Unwritable> {};

TEST_P(ProgramWithUnwritableDisplay, EndsAsTheDisplayDemands) {
  Command command = program();
  command.stdout_kind = GetParam().kind;
  command.sigpipe = GetParam().sigpipe;
  const ProgramRun run = run_command(command);
  EXPECT_EQ(run.err, GetParam().err);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.signal, GetParam().signal);
}

std::string cannot_write(const char* reason) {
  return std::string("alphamsg: cannot write to the display: ") + reason + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ProgramWithUnwritableDisplay,
    testing::Values(Unwritable{"DiskFull", Stdout::DevFull, Sigpipe::Default,
                               cannot_write("No space left on device"), 1, 0},
                    Unwritable{"Closed", Stdout::Closed, Sigpipe::Default,
                               cannot_write("Bad file descriptor"), 1, 0},
                    Unwritable{"ReaderGone", Stdout::ReaderGone, Sigpipe::Default, "", -1, SIGPIPE},
                    Unwritable{"ReaderGoneSigpipeIgnored", Stdout::ReaderGone, Sigpipe::Ignored,
                               cannot_write("Broken pipe"), 1, 0}),
    [](const testing::TestParamInfo<Unwritable>& info) { return info.param.name; });

TEST(Program, GivesTheSameBytesOnEachOf1000RunsInARow) {
  Command shell;
  shell.args = {"/bin/sh", "-c",
                std::string("i=0; while [ $i -lt 1000 ]; do '") + ALPHAMSG_PATH +
                    "' || exit 1; i=$((i+1)); done"};
  shell.env = {"PATH=/usr/bin:/bin"};
  const ProgramRun runs = run_command(shell);
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    expected += expected_display();
  }
  EXPECT_EQ(runs.status, 0);
  EXPECT_EQ(runs.err, "");
  EXPECT_TRUE(runs.out == expected) << "the output differs on some run";
}

} // namespace
