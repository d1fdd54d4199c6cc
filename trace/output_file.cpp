// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "input_file.h"
#include "trace_budget.h"
#include "trace_error.h"

namespace {

std::string cannot_write(const std::string& path) {
  return "cannot write " + path + ": " + std::strerror(errno);
}

// The mode a new file gets, as the umask leaves it.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

std::string resolved_output(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error) {
    throw TraceError("cannot write " + path + ": " + error.message());
  }
  return target.string();
}

bool same_output(const std::string& output, const std::string& other) {
  // A path that cannot be resolved (a link to a pipe) is compared as given:
  // replace_file refuses it.
  auto resolved = [](const std::string& path) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
  };
  const std::string target = resolved(output);
  return target == resolved(other) || same_file(target, other);
}

void replace_file(const std::string& path, const std::string& contents) {
  if (contents.size() > RECORDING_FILE_BUDGET) {
    throw TraceError("cannot write " + path + ": it would have " + std::to_string(contents.size()) +
                     " bytes, more than its budget of " +
                     std::to_string(RECORDING_FILE_BUDGET >> 20) + " MiB");
  }
  // What the path names is asked first, as given: a link such as
  // /dev/stdout to a pipe leads to no path that could be resolved, only to
  // the pipe.
  auto refuse_odd = [&path](const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
      throw TraceError("cannot write " + path + ": it is not a regular file");
    }
  };
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    refuse_odd(status);
  }
  // Through its links to the file itself: the temporary file goes beside
  // that one, and the rename keeps the links. The resolved path is asked
  // again, since "missing/../x" names x only once it is resolved.
  const std::string target = resolved_output(path);
  mode_t mode = new_file_mode();
  if (stat(target.c_str(), &status) == 0) {
    refuse_odd(status);
    mode = status.st_mode & 07777;
  }
  std::string temporary = target + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    throw TraceError(cannot_write(path));
  }
  auto fail = [&](const std::string& message) {
    close(fd);
    unlink(temporary.c_str());
    throw TraceError(message);
  };
  if (fchmod(fd, mode) != 0) {
    fail(cannot_write(path));
  }
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      fail(cannot_write(path));
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) {
    fail(cannot_write(path));
  }
  if (close(fd) != 0) {
    unlink(temporary.c_str());
    throw TraceError(cannot_write(path));
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string message = cannot_write(path);
    unlink(temporary.c_str());
    throw TraceError(message);
  }
}
