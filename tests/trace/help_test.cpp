// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Answer {
  int status = -1;
  std::string out;
  std::string err;
};

// The recorder run through the shell: the arguments here need no quoting.
Answer ask(const std::string& arguments) {
  // A parameter's test is named Test/Case: its file is named Test-Case.
  std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test.begin(), test.end(), '/', '-');
  const std::filesystem::path err =
      std::filesystem::temp_directory_path() /
      ("alphamsg-trace-help-" + std::to_string(getpid()) + "-" + test);
  const std::string command =
      std::string("'") + ALPHAMSG_TRACE + "' " + arguments + " 2>'" + err.string() + "'";
  Answer answer;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    answer.out.append(buffer, n);
  }
  const int status = pclose(pipe);
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  answer.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(err);
  return answer;
}

// The options the refusal's usage line names, each as "--name".
std::vector<std::string> options_in_usage() {
  const Answer refusal = ask("");
  std::vector<std::string> names;
  std::istringstream words(refusal.err);
  for (std::string word; words >> word;) {
    if (word.starts_with("[--")) {
      names.push_back(word.substr(1, word.find_first_of(" ]") - 1));
    }
  }
  return names;
}

struct Asked {
  const char* name;
  friend void PrintTo(const Asked& c, std::ostream* os) { *os << c.name; }
  const char* arguments;
};

class RecorderAskedForHelp : public testing::TestWithParam<Asked> {};

// -h describes every option the usage line names, within 80 columns, in
// place of a run.
TEST_P(RecorderAskedForHelp, DescribesEachOption) {
  const Answer help = ask(GetParam().arguments);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Runs a .COM image on the emulated PC")) << help.out;
  EXPECT_NE(help.out.find("\nusage: alphamsg-trace [OPTIONS] IMAGE\n"), std::string::npos);
  const std::vector<std::string> options = options_in_usage();
  EXPECT_GE(options.size(), 11U);
  for (const std::string& option : options) {
    EXPECT_NE(help.out.find("\n  " + option + " "), std::string::npos) << option;
  }
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80U) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, RecorderAskedForHelp,
                         testing::Values(Asked{"Short", "-h"}, Asked{"Long", "--help"},
                                         Asked{"AmongOptions", "--wide --help ALPHAMSG.COM"},
                                         Asked{"BesideAnUnknownOption", "--unknown -h"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderAskedForItsVersion, SaysItAlone) {
  const Answer version = ask("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, std::string("alphamsg-trace ") + ALPHAMSG_VERSION + "\n");
}

} // namespace
