// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The new files being written, for the signals' handler to remove: plain
// buffers and a count, since a handler may touch only what is
// async-signal-safe. Changed only while the signals are held.
constexpr int MOST_FILES = 2;
char new_files[MOST_FILES][PATH_MAX];
volatile std::sig_atomic_t new_file_count = 0;

// Removes the new files, says so, and ends as the signal would have.
extern "C" void stop_on_signal(int number) {
  for (std::sig_atomic_t i = 0; i < new_file_count; ++i) {
    unlink(new_files[i]);
  }
  if (new_file_count > 0) {
    static const char INT_LINE[] = "alphamsg-trace: stopped by SIGINT; nothing written\n";
    static const char TERM_LINE[] = "alphamsg-trace: stopped by SIGTERM; nothing written\n";
    static const char HUP_LINE[] = "alphamsg-trace: stopped by SIGHUP; nothing written\n";
    const char* line = number == SIGINT ? INT_LINE : number == SIGTERM ? TERM_LINE : HUP_LINE;
    const std::size_t length = number == SIGINT    ? sizeof INT_LINE - 1
                               : number == SIGTERM ? sizeof TERM_LINE - 1
                                                   : sizeof HUP_LINE - 1;
    if (write(STDERR_FILENO, line, length) < 0) {
      // Nothing more can be said.
    }
  }
  // SA_RESETHAND made the action the default again.
  raise(number);
}

sigset_t stopping_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set, number);
  }
  return set;
}

// Once: a signal that ends the recorder removes the new files first. One
// ignored when the recorder started (nohup's SIGHUP, a background job's
// SIGINT) stays ignored.
void remove_new_files_on_signals() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  struct sigaction action {};
  action.sa_handler = stop_on_signal;
  action.sa_mask = stopping_signals();
  action.sa_flags = SA_RESETHAND;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was {};
    if (sigaction(number, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) {
      sigaction(number, &action, nullptr);
    }
  }
}

// The stopping signals held back while it lives: one sent meanwhile is
// acted on when it ends.
class SignalsHeld {
public:
  SignalsHeld() {
    const sigset_t set = stopping_signals();
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
  sigset_t before_{};
};

// The new files of one replace_files, each beside its file: removed when
// it ends, unless all were renamed.
class NewFiles {
public:
  NewFiles() { remove_new_files_on_signals(); }
  ~NewFiles() {
    const SignalsHeld held;
    for (std::sig_atomic_t i = 0; i < new_file_count; ++i) {
      unlink(new_files[i]);
    }
    new_file_count = 0;
  }
  NewFiles(const NewFiles&) = delete;
  NewFiles& operator=(const NewFiles&) = delete;

  // A new file beside target, open for writing; path names it in a fault.
  int create(const std::string& target, const std::string& path) {
    const std::string pattern = target + ".XXXXXX";
    if (new_file_count >= MOST_FILES) {
      throw std::logic_error("replace_files takes at most two files");
    }
    if (pattern.size() >= PATH_MAX) {
      throw TraceError("cannot write " + path + ": " + std::strerror(ENAMETOOLONG));
    }
    // Held from its creation until it is counted, so that no signal
    // between them leaves it.
    const SignalsHeld held;
    char* name = new_files[new_file_count];
    std::memcpy(name, pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(name);
    if (fd < 0) {
      throw TraceError(cannot_write(path));
    }
    new_file_count = new_file_count + 1;
    return fd;
  }

  // Each new file renamed over its target in order, the signals held so
  // that none stops them half done; one that fails leaves those before it
  // renamed.
  void rename_over(const std::vector<std::string>& targets, std::span<const OutputFile> files) {
    const SignalsHeld held;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (rename(new_files[i], targets[i].c_str()) != 0) {
        throw TraceError(cannot_write(files[i].path));
      }
    }
    new_file_count = 0;
  }
};

// Writes the contents to fd, and closes it.
void write_whole(int fd, std::string_view contents, const std::string& path, mode_t mode) {
  auto fail = [&] {
    const std::string message = cannot_write(path);
    close(fd);
    throw TraceError(message);
  };
  if (fchmod(fd, mode) != 0) {
    fail();
  }
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      fail();
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) {
    fail();
  }
  if (close(fd) != 0) {
    throw TraceError(cannot_write(path));
  }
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

std::string output_folder(const std::string& path) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path).parent_path(), error);
  if (error) {
    throw TraceError("cannot write " + path + ": " + error.message());
  }
  return folder.string();
}

void replace_files(std::span<const OutputFile> files) {
  // Each checked before any is written.
  std::vector<std::string> targets;
  std::vector<mode_t> modes;
  for (const OutputFile& file : files) {
    const std::string& path = file.path;
    if (file.contents.size() > RECORDING_FILE_BUDGET) {
      throw TraceError("cannot write " + path + ": it would have " +
                       std::to_string(file.contents.size()) + " bytes, more than its budget of " +
                       std::to_string(RECORDING_FILE_BUDGET >> 20) + " MiB");
    }
    // What the path names is asked first, as given: a link such as
    // /dev/stdout to a pipe leads to no path that could be resolved, only
    // to the pipe.
    auto refuse_odd = [&path](const struct stat& status) {
      if (!S_ISREG(status.st_mode)) {
        throw TraceError("cannot write " + path + ": it is not a regular file");
      }
    };
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
      refuse_odd(status);
    }
    // Through its links to the file itself: the new file goes beside that
    // one, and the rename keeps the links. The resolved path is asked
    // again, since "missing/../x" names x only once it is resolved.
    targets.push_back(resolved_output(path));
    modes.push_back(new_file_mode());
    if (stat(targets.back().c_str(), &status) == 0) {
      refuse_odd(status);
      modes.back() = status.st_mode & 07777;
    }
  }
  NewFiles written;
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_whole(written.create(targets[i], files[i].path), files[i].contents, files[i].path,
                modes[i]);
  }
  written.rename_over(targets, files);
}

void replace_file(const std::string& path, std::string_view contents) {
  const OutputFile file{path, contents};
  replace_files({&file, 1});
}
