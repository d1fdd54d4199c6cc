// SPDX-License-Identifier: MIT
// Preloaded into the recorder by a test: from the Nth fsync on (N in
// ALPHAMSG_STALL_FSYNC), each waits a minute before it syncs, so that the
// test can stop the recorder while its new files stand beside the old.
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
  static int calls = 0;
  const char* from = std::getenv("ALPHAMSG_STALL_FSYNC");
  if (from != nullptr && ++calls >= std::atoi(from)) {
    sleep(60);
  }
  using Fsync = int (*)(int);
  const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
