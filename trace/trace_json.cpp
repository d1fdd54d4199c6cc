// SPDX-License-Identifier: MIT
#include "trace_json.h"

#include <array>
#include <openssl/evp.h>

#include "input_file.h"
#include "options.h"
#include "trace_error.h"

namespace {

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw TraceError("cannot compute the image's sha256");
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += DIGITS[digest[i] >> 4];
    text += DIGITS[digest[i] & 0x0F];
  }
  return text;
}

// A JSON string: valid UTF-8 only, which the inputs were checked to be,
// with every control byte and DEL escaped.
std::string quoted(const std::string& text) {
  if (!is_utf8(text)) {
    throw TraceError("the recording would hold text that is not UTF-8");
  }
  std::string out = "\"";
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (code < 0x20 || code == 0x7F) {
      static constexpr char DIGITS[] = "0123456789abcdef";
      out += "\\u00";
      out += DIGITS[code >> 4];
      out += DIGITS[code & 0x0F];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0F];
  }
  return text;
}

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

std::string registers(const CpuState& state) {
  const auto values = register_values(state);
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += (i == 0 ? "" : ",") + quoted(REGISTER_NAMES[i]) + ":" + number(values[i]);
  }
  return out + "}";
}

std::string changed(const Step& step) {
  const auto before = register_values(step.before);
  const auto after = register_values(step.after);
  std::string out = "{";
  bool first = true;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (before[i] != after[i]) {
      out += (first ? "" : ",") + quoted(REGISTER_NAMES[i]) + ":" + number(after[i]);
      first = false;
    }
  }
  return out + "}";
}

std::string stack_words(const std::vector<StackWord>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += (i == 0 ? "[" : ",[") + number(words[i].first) + "," + number(words[i].second) + "]";
  }
  return out + "]";
}

std::string memory_reads(const std::vector<MemoryRead>& reads) {
  std::string out = "[";
  for (std::size_t i = 0; i < reads.size(); ++i) {
    out += (i == 0 ? "[" : ",[") + number(reads[i].address) + "," +
           quoted(hex_bytes(reads[i].bytes)) + "]";
  }
  return out + "]";
}

std::string memory_writes(const std::vector<MemoryWrite>& writes) {
  std::string out = "[";
  for (std::size_t i = 0; i < writes.size(); ++i) {
    out += (i == 0 ? "[" : ",[") + number(writes[i].address) + "," +
           quoted(hex_bytes(writes[i].bytes)) + "," + quoted(hex_bytes(writes[i].old_bytes)) + "]";
  }
  return out + "]";
}

std::string interrupt_json(const InterruptEntry& entry) {
  std::string out = "{\"vector\":" + number(entry.vector) + ",\"target\":";
  out += entry.target ? "[" + number(entry.target->first) + "," + number(entry.target->second) + "]"
                      : std::string("null");
  std::vector<StackWord> frame(entry.frame.begin(), entry.frame.end());
  return out + ",\"frame\":" + stack_words(frame) + "}";
}

std::string call_json(const ServiceRecord& call) {
  const CpuState& r = call.registers;
  std::string out = "{\"step\":" + number(call.step) + ",\"int\":" + number(call.interrupt) +
                    ",\"ax\":" + number(r.ax) + ",\"bx\":" + number(r.bx) +
                    ",\"cx\":" + number(r.cx) + ",\"dx\":" + number(r.dx);
  if (call.character) {
    out += ",\"char\":" + number(*call.character) + ",\"row\":" + number(call.row) +
           ",\"col\":" + number(call.column) +
           ",\"scrolled\":" + (call.scrolled ? "true" : "false");
  }
  out += ",\"cursor\":[" + number(call.cursor_row) + "," + number(call.cursor_column) + "]";
  if (call.ended) {
    out += ",\"ended\":true,\"code\":" + number(call.return_code);
  }
  return out + "}";
}

// Items joined by commas, one to a line so that a diff of two recordings
// reads.
template <typename Items, typename Write> std::string list(const Items& items, Write write) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    out += (first ? "\n" : ",\n") + write(item);
    first = false;
  }
  return out + "]";
}

} // namespace

std::string trace_json(const std::string& image_name, const std::vector<std::uint8_t>& image,
                       const ProgramCode& program, const Recording& recording) {
  std::string out = "{\"format\":2,\n\"image\":{\"file\":" + quoted(image_name) +
                    ",\"bytes\":" + number(image.size()) +
                    ",\"sha256\":" + quoted(sha256_hex(image)) + "},\n";
  out += "\"cpu\":" + quoted(cpu_option_name(recording.choice.processor)) + ",\n";
  out += std::string("\"bios\":") +
         (recording.choice.real_bios       ? "\"real\""
          : recording.choice.careless_bios ? "\"careless\""
                                           : "\"tidy\"") +
         ",\n";
  out += "\"load_segment\":" + number(recording.choice.load_segment) + ",\n";
  out += "\"sources\":" +
         list(program.sources,
              [](const SourceFile& source) {
                std::string lines = "[";
                for (std::size_t i = 0; i < source.lines.size(); ++i) {
                  lines += (i == 0 ? "" : ",") + quoted(source.lines[i]);
                }
                return "{\"path\":" + quoted(source.path) + ",\"lines\":" + lines + "]}";
              }) +
         ",\n";
  out += "\"routines\":" +
         list(program.routines,
              [](const Routine& routine) {
                return "{\"name\":" + quoted(routine.name) + ",\"start\":" + number(routine.start) +
                       ",\"end\":" + number(routine.end) + "}";
              }) +
         ",\n";
  out += "\"code\":" +
         list(program.code,
              [](const CodeInstruction& instruction) {
                return "{\"ip\":" + number(instruction.ip) +
                       ",\"bytes\":" + quoted(hex_bytes(instruction.bytes)) +
                       ",\"asm\":" + quoted(instruction.text) +
                       ",\"routine\":" + number(instruction.routine) +
                       ",\"source\":" + number(instruction.source) +
                       ",\"line\":" + number(instruction.line) +
                       // A range's last line; none where the mark is one line.
                       (instruction.line_end == instruction.line
                            ? ""
                            : ",\"line_end\":" + number(instruction.line_end)) +
                       "}";
              }) +
         ",\n";
  out += "\"memory\":{\"base\":" +
         number((std::uint32_t{recording.choice.load_segment} << 4) + COM_IMAGE_START) +
         ",\"bytes\":" + quoted(hex_bytes(image)) + "},\n";
  out += "\"data\":" +
         list(program.data,
              [](const DataItem& item) {
                return "{\"name\":" + quoted(item.name) + ",\"start\":" + number(item.start) +
                       ",\"end\":" + number(item.end) +
                       ",\"source\":" + (item.source ? number(*item.source) : std::string("null")) +
                       ",\"line\":" + (item.line != 0 ? number(item.line) : std::string("null")) +
                       "}";
              }) +
         ",\n";
  out += "\"initial\":" + registers(recording.initial) + ",\n";
  out += "\"steps\":" +
         list(recording.steps,
              [](const Step& step) {
                std::string item = "{\"code\":" + number(step.code) + ",\"set\":" + changed(step);
                if (!step.pushed.empty()) {
                  item += ",\"push\":" + stack_words(step.pushed);
                }
                if (!step.popped.empty()) {
                  item += ",\"pop\":" + stack_words(step.popped);
                }
                if (step.call) {
                  item += ",\"call\":" + number(*step.call);
                }
                if (!step.reads.empty()) {
                  item += ",\"r\":" + memory_reads(step.reads);
                }
                if (!step.writes.empty()) {
                  item += ",\"w\":" + memory_writes(step.writes);
                }
                if (step.interrupt) {
                  item += ",\"int\":" + interrupt_json(*step.interrupt);
                }
                return item + "}";
              }) +
         ",\n";
  out += "\"calls\":" + list(recording.calls, call_json) + ",\n";
  out += "\"screen\":{\"rows\":" + number(TeletypeScreen::ROWS) +
         ",\"cols\":" + number(TeletypeScreen::COLUMNS) + ",\"start\":[" +
         number(recording.choice.start_row) + "," + number(recording.choice.start_column) + "]}}\n";
  return out;
}
