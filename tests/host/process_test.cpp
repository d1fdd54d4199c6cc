#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fixture/expected_run.h"

namespace {

enum class Stdout { Pipe, DevFull, Closed };

struct ProgramRun {
  std::string out;
  std::string err;
  int status;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Runs a program with the given arguments, environment and standard input,
// and the standard output it is given.
ProgramRun run_command(std::vector<std::string> args, std::vector<std::string> env,
                       const std::string& input, Stdout stdout_kind) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (stdout_kind == Stdout::Pipe) {
      dup2(out[1], STDOUT_FILENO);
    } else if (stdout_kind == Stdout::DevFull) {
      dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    } else {
      close(STDOUT_FILENO);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      close(fd);
    }
    std::vector<char*> argv = c_strings(args);
    std::vector<char*> envp = c_strings(env);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The program reads nothing, so the input may well not be taken.
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  ProgramRun result;
  result.out = read_all(out[0]);
  result.err = read_all(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramRun run_program(std::vector<std::string> args, std::vector<std::string> env,
                       const std::string& input, Stdout stdout_kind) {
  args.insert(args.begin(), ALPHAMSG_PATH);
  return run_command(std::move(args), std::move(env), input, stdout_kind);
}

ProgramRun run_shell(const std::string& command_line) {
  return run_command({"/bin/sh", "-c", command_line}, {"PATH=/usr/bin:/bin"}, "", Stdout::Pipe);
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
  const ProgramRun run =
      run_program(GetParam().args, GetParam().env, GetParam().input, Stdout::Pipe);
  EXPECT_EQ(run.out, expected_display());
  EXPECT_EQ(run.out.size(), 96U);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ProgramGiven,
    testing::Values(Given{"Nothing", {}, {}, ""},
                    Given{"JunkEverywhere",
                          {"--help", "-x", "/etc/passwd", std::string("\xFF\x1B[2J", 5), ""},
                          {"TERM=dumb", "LANG=C", "COLUMNS=3", "ALPHAMSG=1", "junk"},
                          std::string("y\n\x04\0QUIT\n", 9)}),
    [](const testing::TestParamInfo<Given>& info) { return info.param.name; });

struct Unwritable {
  const char* name;
  friend void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }
  Stdout kind;
  const char* reason;
};

class ProgramWithUnwritableDisplay : public testing::TestWithParam<Unwritable> {};

TEST_P(ProgramWithUnwritableDisplay, SaysSoAndEndsWithStatus1) {
  const ProgramRun run = run_program({}, {}, "", GetParam().kind);
  EXPECT_EQ(run.err,
            std::string("alphamsg: cannot write to the display: ") + GetParam().reason + "\n");
  EXPECT_EQ(run.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ProgramWithUnwritableDisplay,
    testing::Values(Unwritable{"DiskFull", Stdout::DevFull, "No space left on device"},
                    Unwritable{"Closed", Stdout::Closed, "Bad file descriptor"}),
    [](const testing::TestParamInfo<Unwritable>& info) { return info.param.name; });

TEST(Program, GivesTheSameBytesOnEachOf1000RunsInARow) {
  const ProgramRun runs = run_shell(std::string("i=0; while [ $i -lt 1000 ]; do '") +
                                    ALPHAMSG_PATH + "' || exit 1; i=$((i+1)); done");
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    expected += expected_display();
  }
  EXPECT_EQ(runs.status, 0);
  EXPECT_EQ(runs.err, "");
  EXPECT_TRUE(runs.out == expected) << "the output differs on some run";
}

// A reader that stops early ends the program quietly, whether it left
// before or after the one write.
TEST(Program, EndsQuietlyIntoAReaderThatStopsEarly) {
  const ProgramRun run = run_shell(std::string("'") + ALPHAMSG_PATH + "' | head -c 10");
  EXPECT_EQ(run.out, "ABCDEFGHIJ");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

} // namespace
