// SPDX-License-Identifier: MIT
#include "input_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hex_text.h"
#include "trace_error.h"

namespace {

class Descriptor {
public:
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) {
      close(fd);
    }
  }
  int get() const { return fd; }

private:
  int fd;
};

std::string hex_byte(unsigned char byte) {
  return hex(byte, 2);
}

// A character that a terminal acts on rather than shows, beyond the C0
// bytes: a C1 control (U+0080-U+009F, CSI and OSC among them) or a
// bidirectional embedding, override or isolate, which reorders what
// follows it. Gives its code point and its UTF-8 length at text[i], or 0.
std::uint32_t wide_control_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto at = [&text, i](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0U;
  };
  if (at(0) == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) {
    length = 2;
    return at(1);
  }
  if (at(0) == 0xE2 && ((at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE) ||
                        (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9))) {
    length = 3;
    return 0x2000U | (at(1) & 0x3FU) << 6 | (at(2) & 0x3FU);
  }
  return 0;
}

std::string code_point_name(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", code);
  return text;
}

std::string cannot_read(const std::string& what, const std::string& path) {
  return std::string("cannot read ")
      .append(what)
      .append(" ")
      .append(path)
      .append(": ")
      .append(std::strerror(errno));
}

} // namespace

std::string read_input_file(const std::string& path, std::size_t most, const std::string& what) {
  // Non-blocking: opening a FIFO must not wait for a writer.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    throw TraceError(cannot_read(what, path));
  }
  struct stat status {};
  if (fstat(file.get(), &status) != 0) {
    throw TraceError(cannot_read(what, path));
  }
  if (!S_ISREG(status.st_mode)) {
    throw TraceError(what + " " + path + " is not a regular file");
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size > most) {
    throw TraceError(what + " " + path + " has " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(most) + " it can have");
  }
  // One byte more than its size: a file that grows while it is read is
  // still bounded.
  std::string bytes(size + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw TraceError(cannot_read(what, path));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > size) {
    throw TraceError(what + " " + path + " grew while it was read");
  }
  bytes.resize(got);
  return bytes;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1FU;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0FU;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07U;
      least = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = code << 6 | (next & 0x3FU);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::vector<std::string> text_lines(const std::string& text, std::size_t longest,
                                    const std::string& what) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    end = end == std::string::npos ? text.size() : end;
    if (end > at && text[end - 1] == '\r') {
      --end;
    }
    const std::string where = "line " + std::to_string(lines.size() + 1) + " of " + what;
    if (end - at > longest) {
      throw TraceError(where + " is longer than " + std::to_string(longest) + " bytes");
    }
    std::string line = text.substr(at, end - at);
    if (!is_utf8(line)) {
      throw TraceError(where + " is not UTF-8 text");
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto code = static_cast<unsigned char>(line[i]);
      if ((code < 0x20 && code != '\t') || code == 0x7F) {
        throw TraceError(where + " holds the control byte " + hex_byte(code) +
                         ", which would reach a terminal raw");
      }
      std::size_t length = 0;
      if (const std::uint32_t wide = wide_control_at(line, i, length)) {
        throw TraceError(where + " holds the control character " + code_point_name(wide) +
                         ", which would reach a terminal raw");
      }
    }
    lines.push_back(std::move(line));
    at = next;
  }
  return lines;
}

std::string printable(std::string_view text) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (code < 0x20 || code == 0x7F) {
      out += "\\x";
      out += DIGITS[code >> 4];
      out += DIGITS[code & 0x0F];
    } else if (const std::uint32_t wide = wide_control_at(text, i, length)) {
      out += "\\u" + code_point_name(wide).substr(2);
      i += length - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}
