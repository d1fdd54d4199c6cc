// SPDX-License-Identifier: MIT
#include "object_file.h"

#include "com_image.h"
#include "input_file.h"
#include "trace_error.h"

namespace {

// An object of this program is a kilobyte or so; what its code segment
// claims is bounded by what a .COM can hold.
constexpr std::size_t LARGEST_OBJECT = 1 << 20;

// OMF record types; the odd one of each pair has 32-bit offsets.
constexpr std::uint8_t THEADR = 0x80;
constexpr std::uint8_t LINNUM = 0x94;
constexpr std::uint8_t LNAMES = 0x96;
constexpr std::uint8_t SEGDEF = 0x98;
constexpr std::uint8_t PUBDEF = 0x90;
constexpr std::uint8_t FIXUPP = 0x9C;
constexpr std::uint8_t LEDATA = 0xA0;
constexpr std::uint8_t LIDATA = 0xA2;
constexpr std::uint8_t MODEND = 0x8A;

// One record's contents, read front to back.
class Reader {
public:
  Reader(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end, bool wide,
         const std::string& path)
      : bytes(bytes), at(begin), end(end), wide(wide), path(path) {}

  bool done() const { return at >= end; }
  std::uint8_t byte() {
    if (at >= end) {
      throw TraceError(path + " is not an OMF object file: a record is cut short");
    }
    return bytes[at++];
  }
  std::uint32_t word() {
    const std::uint32_t low = byte();
    return low | std::uint32_t{byte()} << 8;
  }
  // An offset: 16 bits, or 32 in a record of the wide kind.
  std::uint32_t offset() { return wide ? word() | word() << 16 : word(); }
  std::uint32_t index() {
    const std::uint32_t first = byte();
    return (first & 0x80) != 0 ? (first & 0x7F) << 8 | byte() : first;
  }
  std::string name() {
    const std::size_t length = byte();
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += static_cast<char>(byte());
    }
    return text;
  }
  std::size_t position() const { return at; }
  std::size_t left() const { return end - at; }

private:
  const std::vector<std::uint8_t>& bytes;
  std::size_t at;
  std::size_t end;
  bool wide;
  const std::string& path;
};

// How many bytes a fixup of this location type fills in.
std::uint32_t fixup_size(unsigned location) {
  switch (location) {
  case 0:
  case 4:
    return 1;
  case 3:
  case 9:
  case 13:
    return 4;
  case 11:
    return 6;
  default:
    return 2;
  }
}

// Marks the bytes each fixup of a FIXUPP record fills in, within the data
// record before it. Threads only set up later fixups and fill in nothing.
void mark_fixups(Reader& in, std::vector<bool>& known, std::uint32_t data_offset) {
  while (!in.done()) {
    const std::uint8_t first = in.byte();
    if ((first & 0x80) == 0) {
      const unsigned method = (first >> 2) & 0x07;
      const bool frame = (first & 0x40) != 0;
      if (!frame || method < 3) {
        in.index();
      }
      continue;
    }
    const std::uint32_t at = data_offset + ((first & 0x03U) << 8 | in.byte());
    const unsigned location = (first >> 2) & 0x0F;
    const std::uint8_t fix_data = in.byte();
    if ((fix_data & 0x80) == 0 && ((fix_data >> 4) & 0x07) < 3) {
      in.index();
    }
    if ((fix_data & 0x08) == 0) {
      in.index();
    }
    if ((fix_data & 0x04) == 0) {
      in.offset();
    }
    for (std::uint32_t i = at; i < at + fixup_size(location) && i < known.size(); ++i) {
      known[i] = false;
    }
  }
}

// W?OUTCHAR$N(UI)V is OUTCHAR; START_ is START, a C name with the
// underscore Open Watcom's register convention appends.
std::string plain_name(const std::string& symbol) {
  if (symbol.starts_with("W?")) {
    return symbol.substr(2, symbol.find('$') - 2);
  }
  const bool watcom_c = symbol.size() > 1 && symbol.back() == '_';
  return watcom_c ? symbol.substr(0, symbol.size() - 1) : symbol;
}

} // namespace

ObjectFile read_object_file(const std::string& path) {
  const std::string file = read_input_file(path, LARGEST_OBJECT, "the object file");
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  if (bytes.empty() || bytes[0] != THEADR) {
    throw TraceError(path + " is not an OMF object file");
  }

  ObjectFile object;
  std::vector<std::string> names{""};
  std::vector<std::uint32_t> segment_names{0};
  std::uint32_t code_segment = 0;
  std::uint32_t data_offset = 0;
  bool last_data_is_code = false;
  bool ended = false;
  for (std::size_t at = 0; at < bytes.size() && !ended;) {
    if (at + 3 > bytes.size()) {
      throw TraceError(path + " is not an OMF object file: it ends inside a record");
    }
    const std::uint8_t type = bytes[at];
    const std::size_t length = bytes[at + 1] | std::size_t{bytes[at + 2]} << 8;
    if (length == 0 || at + 3 + length > bytes.size()) {
      throw TraceError(path + " is not an OMF object file: a record runs past its end");
    }
    // The contents, less the checksum byte at the end.
    Reader in(bytes, at + 3, at + 3 + length - 1, (type & 1) != 0, path);
    at += 3 + length;
    switch (type & 0xFE) {
    case THEADR:
      object.source = in.name();
      break;
    case LNAMES:
      while (!in.done()) {
        names.push_back(in.name());
      }
      break;
    case SEGDEF: {
      const std::uint8_t attributes = in.byte();
      if ((attributes >> 5) == 0) {
        in.word();
        in.byte();
      }
      std::uint32_t size = in.offset();
      if ((attributes & 0x02) != 0) {
        size = (type & 1) != 0 ? 0 : 0x10000;
      }
      const std::uint32_t name = in.index();
      segment_names.push_back(name);
      if (name < names.size() && names[name] == "_TEXT") {
        if (size > LARGEST_COM) {
          throw TraceError(path + " gives its _TEXT " + std::to_string(size) +
                           " bytes, more than a .COM can hold");
        }
        code_segment = static_cast<std::uint32_t>(segment_names.size() - 1);
        object.code_bytes = size;
        object.code.assign(size, 0);
        object.known.assign(size, false);
      }
      break;
    }
    case PUBDEF: {
      in.index();
      const std::uint32_t segment = in.index();
      if (segment == 0) {
        in.word();
      }
      while (!in.done()) {
        const std::string name = in.name();
        const std::uint32_t offset = in.offset();
        in.index();
        object.publics.push_back(
            {plain_name(name), offset, segment == code_segment && code_segment != 0});
      }
      break;
    }
    case LEDATA: {
      const std::uint32_t segment = in.index();
      data_offset = in.offset();
      last_data_is_code = segment == code_segment && code_segment != 0;
      for (std::uint32_t i = data_offset; !in.done(); ++i) {
        const std::uint8_t value = in.byte();
        if (last_data_is_code) {
          if (i >= object.code_bytes) {
            throw TraceError(path + " holds code past the end of its _TEXT");
          }
          object.code[i] = value;
          object.known[i] = true;
        }
      }
      break;
    }
    case LIDATA:
      if (in.index() == code_segment && code_segment != 0) {
        throw TraceError(path + " holds repeated data in _TEXT, which the recorder does not read");
      }
      last_data_is_code = false;
      break;
    case FIXUPP:
      if (last_data_is_code) {
        mark_fixups(in, object.known, data_offset);
      }
      break;
    case LINNUM: {
      in.index();
      if (in.index() != code_segment || code_segment == 0) {
        break;
      }
      while (!in.done()) {
        const unsigned line = in.word();
        const std::uint32_t offset = in.offset();
        if (offset >= object.code_bytes) {
          throw TraceError(path + " numbers a line at offset " + std::to_string(offset) +
                           " of its _TEXT, past its " + std::to_string(object.code_bytes) +
                           " bytes of code");
        }
        object.lines[offset] = line;
      }
      break;
    }
    case MODEND:
      ended = true;
      break;
    default:
      break;
    }
  }
  if (!ended) {
    throw TraceError(path + " is not an OMF object file: it has no end record");
  }
  if (code_segment == 0) {
    throw TraceError(path + " has no code segment _TEXT");
  }
  return object;
}
