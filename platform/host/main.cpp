// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "program/start.h"

namespace {

constexpr const char* HELP =
    "usage: alphamsg [-h | --help | --version]\n"
    "\n"
    "Writes the alphabet and four messages, as the DOS program ALPHAMSG.COM\n"
    "does through the BIOS teletype, with the terminal standing in for the\n"
    "PC's screen, and ends with status 0.\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Any other argument is ignored, as are the input and the environment.\n";

constexpr const char* VERSION = "alphamsg " ALPHAMSG_VERSION "\n";

// The text an argument asks for in place of the run, or null.
const char* reply_to(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return HELP;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      return VERSION;
    }
  }
  return nullptr;
}

} // namespace

// The program itself reads nothing: beyond the help and the version, no
// argument, environment or input changes what it shows.
int main(int argc, char** argv) {
  if (const char* reply = reply_to(argc, argv)) {
    if (std::fputs(reply, stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "alphamsg: cannot write to standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }
  START();
}
