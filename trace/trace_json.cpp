// SPDX-License-Identifier: MIT
#include "trace_json.h"

#include <algorithm>
#include <array>
#include <map>
#include <openssl/evp.h>
#include <optional>

#include "access_facts.h"
#include "cycles_8088.h"
#include "hex_text.h"
#include "input_file.h"
#include "options.h"
#include "trace_error.h"

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw TraceError("cannot compute a sha256");
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += DIGITS[digest[i] >> 4];
    text += DIGITS[digest[i] & 0x0F];
  }
  return text;
}

namespace {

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

std::string changed_registers(const CpuState& before_state, const CpuState& after_state) {
  const auto before = register_values(before_state);
  const auto after = register_values(after_state);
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

std::string changed(const Step& step) {
  return changed_registers(step.before, step.after);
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

// What the recording says of an instruction's kind: its mnemonic and flow,
// an INT's number and a port the instruction holds.
std::string kind_fields(const std::string& mnemonic, const InstructionKind& kind) {
  std::string out =
      ",\"mnemonic\":" + quoted(mnemonic) + ",\"flow\":" + quoted(flow_name(kind.flow));
  if (kind.interrupt) {
    out += ",\"int_number\":" + number(*kind.interrupt);
  }
  if (kind.fixed_port) {
    out += ",\"port\":" + number(*kind.fixed_port);
  }
  return out;
}

// A step's taken, ea and port, each where it has one: fields of an object,
// without the comma before the first.
std::string fact_fields(const StepFacts& facts) {
  std::string out;
  if (facts.taken) {
    out += std::string(",\"taken\":") + (*facts.taken ? "true" : "false");
  }
  if (!facts.addresses.empty()) {
    out += ",\"ea\":[";
    for (std::size_t i = 0; i < facts.addresses.size(); ++i) {
      out += (i == 0 ? "[" : ",[") + number(facts.addresses[i].first) + "," +
             number(facts.addresses[i].second) + "]";
    }
    out += "]";
  }
  if (facts.port) {
    out += ",\"port\":" + number(*facts.port);
  }
  return out.empty() ? out : out.substr(1);
}

std::string location_json(const Location& location) {
  return location.kind == Location::Kind::Memory ? number(location.id)
                                                 : quoted(location_name(location));
}

std::string locations_json(const std::vector<Location>& locations) {
  std::string out = "[";
  for (std::size_t i = 0; i < locations.size(); ++i) {
    out += (i == 0 ? "" : ",") + location_json(locations[i]);
  }
  return out + "]";
}

// A program step as its number, a BIOS step as [program step, index], the
// CPU's entry into the real BIOS as [program step, "entry"], or what stood
// before the first step.
std::string writer_json(const Writer& writer) {
  switch (writer.kind) {
  case Writer::Kind::ProgramStep:
    return number(writer.step);
  case Writer::Kind::BiosStep:
    return "[" + number(writer.step) + "," + number(writer.bios_step) + "]";
  case Writer::Kind::InterruptEntry:
    return "[" + number(writer.step) + ",\"entry\"]";
  case Writer::Kind::Image:
    return "\"image\"";
  case Writer::Kind::Loader:
    return "\"loader\"";
  case Writer::Kind::BiosSetup:
    break;
  }
  return "\"bios\"";
}

std::string inputs_json(const std::vector<Input>& inputs) {
  std::string out = "[";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    out += i == 0 ? "[" : ",[";
    switch (input.kind) {
    case Input::Kind::Read:
      out += location_json(input.location) + "," + writer_json(input.writer);
      break;
    case Input::Kind::Constant:
      out += "\"imm\"," + number(input.value);
      break;
    case Input::Kind::Port:
      out += "\"port\"," + number(input.value);
      break;
    }
    out += "]";
  }
  return out + "]";
}

// Whether a derivation's value is its own location as one writer left it
// (what an INT the real BIOS answered passes out of its call).
bool passed_through(const Derivation& derivation) {
  return derivation.value.size() == 1 && derivation.address.empty() &&
         derivation.value.front().kind == Input::Kind::Read &&
         derivation.value.front().location == derivation.written;
}

// A step's derivations, those with the same inputs as one item whose
// written locations are a list, in the order each first comes. On an INT
// the real BIOS answered, each item is its locations as one writer left
// them, its input ["=", writer], so that what one BIOS step wrote is one.
std::string from_json(const std::vector<Derivation>& from, bool passed_out = false) {
  std::vector<std::pair<std::vector<Location>, const Derivation*>> items;
  for (const Derivation& derivation : from) {
    const bool self = passed_out && passed_through(derivation);
    const auto same = std::ranges::find_if(items, [&](const auto& item) {
      if (self) {
        return passed_through(*item.second) &&
               item.second->value.front().writer == derivation.value.front().writer;
      }
      return item.second->value == derivation.value && item.second->address == derivation.address;
    });
    if (same == items.end()) {
      items.push_back({{derivation.written}, &derivation});
    } else {
      same->first.push_back(derivation.written);
    }
  }
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& [written, derivation] = items[i];
    const std::string value =
        passed_out && passed_through(*derivation)
            ? "[[\"=\"," + writer_json(derivation->value.front().writer) + "]]"
            : inputs_json(derivation->value);
    out += (i == 0 ? "[" : ",[") +
           (written.size() == 1 ? location_json(written.front()) : locations_json(written)) + "," +
           value + "," + inputs_json(derivation->address) + "]";
  }
  return out + "]";
}

std::string access_fields(const AccessFacts& access) {
  return ",\"reads\":" + locations_json(access.reads) +
         ",\"writes\":" + locations_json(access.writes);
}

std::string optional_number(std::optional<std::uint64_t> value) {
  return value ? number(*value) : std::string("null");
}

// A step's cycles, and their parts where there is more than the base:
// "split" is [base, ea, bus, jump, setup, repeats, prefix], its trailing
// zeros left out, and the parts add up to "cycles".
std::string cycle_total(const std::optional<CycleParts>& parts) {
  return optional_number(parts ? std::optional<std::uint64_t>(parts->total()) : std::nullopt);
}

std::string parts_field(const std::optional<CycleParts>& parts) {
  if (!parts || parts->total() == parts->base) {
    return {};
  }
  const std::uint32_t in_order[] = {parts->base,  parts->ea,      parts->bus,   parts->jump,
                                    parts->setup, parts->repeats, parts->prefix};
  std::size_t length = std::size(in_order);
  while (in_order[length - 1] == 0) {
    --length;
  }
  std::string out = "\"split\":[";
  for (std::size_t i = 0; i < length; ++i) {
    out += (i == 0 ? "" : ",") + number(in_order[i]);
  }
  return out + "]";
}

// The facts' fields, the cycles' parts and the derivations, as the BIOS
// part's sixth item holds them.
std::string joined(const std::string& first, const std::string& second) {
  return first.empty() || second.empty() ? first + second : first + "," + second;
}

std::string call_json(const ServiceRecord& call, const BiosCallRecord* bios) {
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
  if (bios != nullptr) {
    out += ",\"bios\":{\"instructions\":" + number(bios->cost.instructions) +
           ",\"stack\":" + number(bios->cost.stack_bytes) +
           ",\"cycles\":" + number(bios->cost.cycles) + "}";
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

// The screen's rows before the first step, from the top to the last that
// holds a character, each without its trailing blanks; nothing when it
// starts blank.
std::string start_text(const std::vector<std::string>& rows) {
  std::vector<std::string> text;
  text.reserve(rows.size());
  for (const std::string& row : rows) {
    text.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  }
  while (!text.empty() && text.back().empty()) {
    text.pop_back();
  }
  if (text.empty()) {
    return "";
  }
  std::string out = ",\"text\":[";
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += (i == 0 ? "" : ",") + quoted(text[i]);
  }
  return out + "]";
}

} // namespace

std::string trace_json(const std::string& image_name, const std::vector<std::uint8_t>& image,
                       const ProgramCode& program, const Recording& recording,
                       const BiosPart* bios_part) {
  std::string out = "{\"format\":2,\"revision\":3,\n\"image\":{\"file\":" + quoted(image_name) +
                    ",\"bytes\":" + number(image.size()) +
                    ",\"sha256\":" + quoted(sha256_hex(image)) + "},\n";
  out += "\"cpu\":" + quoted(processor_option_name(recording.choice.processor)) + ",\n";
  out += std::string("\"bios\":") +
         (recording.choice.real_bios       ? "\"real\""
          : recording.choice.careless_bios ? "\"careless\""
                                           : "\"tidy\"") +
         ",\n";
  const bool real = recording.choice.real_bios;
  out += "\"clock\":{\"crystal_hz\":" + number(IBM_PC_CRYSTAL_HZ) +
         ",\"divisor\":" + number(IBM_PC_CLOCK_DIVISOR) +
         ",\"bios_counted\":" + (real ? "true" : "false") + "},\n";
  if (real) {
    out += "\"bios_stack\":" + number(recording.run.bios_peak_stack_bytes) + ",\n";
  }
  if (bios_part != nullptr) {
    const std::vector<std::uint8_t> bytes(bios_part->json.begin(), bios_part->json.end());
    out += "\"bios_part\":{\"file\":" + quoted(bios_part->file) +
           ",\"bytes\":" + number(bytes.size()) + ",\"sha256\":" + quoted(sha256_hex(bytes)) +
           "},\n";
  }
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
                       kind_fields(instruction.mnemonic, instruction.facts.kind) +
                       access_fields(instruction.access) + "}";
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
  const std::vector<const BiosCallRecord*> bios_calls = bios_of_calls(recording);
  out += "\"steps\":" +
         list(recording.steps,
              [&](const Step& step) {
                const BiosCallRecord* bios =
                    step.call && *step.call < bios_calls.size() ? bios_calls[*step.call] : nullptr;
                std::string item = "{\"code\":" + number(step.code) + ",\"set\":" + changed(step);
                item += ",\"cycles\":" + cycle_total(step.cycles);
                const std::string parts = parts_field(step.cycles);
                if (!parts.empty()) {
                  item += "," + parts;
                }
                if (bios != nullptr) {
                  item += ",\"bios_steps\":[" + number(bios->first) + "," + number(bios->end) + "]";
                }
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
                const std::string facts = fact_fields(step.facts);
                item += facts.empty() ? "" : "," + facts;
                if (!step.from.empty()) {
                  item += ",\"from\":" + from_json(step.from, !step.entry.empty());
                }
                if (!step.entry.empty()) {
                  item += ",\"entry\":" + from_json(step.entry);
                }
                return item + "}";
              }) +
         ",\n";
  std::size_t call_index = 0;
  out += "\"calls\":" +
         list(recording.calls,
              [&](const ServiceRecord& call) {
                const BiosCallRecord* bios = bios_calls[call_index++];
                return call_json(call, bios);
              }) +
         ",\n";
  out += "\"screen\":{\"rows\":" + number(TeletypeScreen::ROWS) +
         ",\"cols\":" + number(TeletypeScreen::COLUMNS) + ",\"start\":[" +
         number(recording.choice.start_row) + "," + number(recording.choice.start_column) + "]" +
         start_text(recording.start_screen) + "}}\n";
  return out;
}

std::string bios_json(const std::string& image_name, const std::vector<std::uint8_t>& image,
                      const Recording& recording) {
  if (!recording.choice.real_bios || !recording.bios_listing) {
    throw TraceError("a BIOS part needs the run on the real BIOS (--bios real)");
  }
  const BiosListing& listing = *recording.bios_listing;
  std::string out = "{\"format\":2,\"revision\":3,\"part\":\"bios\",\n";
  out += "\"program\":{\"file\":" + quoted(image_name) +
         ",\"sha256\":" + quoted(sha256_hex(image)) + "},\n";
  const std::string rom_path = ALPHAMSG_BIOS_ROM;
  out += "\"rom\":{\"file\":" + quoted(rom_path.substr(rom_path.find_last_of('/') + 1)) +
         ",\"bytes\":" + number(recording.bios_rom.size()) +
         ",\"sha256\":" + quoted(sha256_hex(recording.bios_rom)) +
         ",\"base\":" + number(BIOS_END - recording.bios_rom.size()) +
         ",\"licence\":\"GPL-3.0-or-later\"},\n";

  // The files the instructions come from, in the order their code first ran.
  std::vector<std::string> files;
  for (const BiosInstruction& instruction : recording.bios_code) {
    if (instruction.source && std::ranges::find(files, instruction.source->file) == files.end()) {
      files.push_back(instruction.source->file);
    }
  }
  out += "\"sources\":" +
         list(files,
              [&](const std::string& file) {
                const std::map<int, std::string>* lines = listing.file(file);
                std::string text = "[";
                const int last = lines == nullptr || lines->empty() ? 0 : lines->rbegin()->first;
                for (int line = 1; line <= last; ++line) {
                  const auto found = lines->find(line);
                  text += (line == 1 ? "" : ",") +
                          (found == lines->end() ? std::string("null") : quoted(found->second));
                }
                return "{\"path\":" + quoted(file) + ",\"lines\":" + text + "]}";
              }) +
         ",\n";
  out += "\"code\":" +
         list(recording.bios_code,
              [&](const BiosInstruction& instruction) {
                std::string item = "{\"cs\":" + number(instruction.cs) +
                                   ",\"ip\":" + number(instruction.ip) +
                                   ",\"bytes\":" + quoted(hex_bytes(instruction.bytes)) +
                                   ",\"asm\":" + quoted(instruction.text);
                if (instruction.source) {
                  const BiosSourceLine& line = *instruction.source;
                  item += ",\"routine\":" + quoted(line.routine) +
                          ",\"label\":" + quoted(line.label) + ",\"source\":" +
                          number(static_cast<std::size_t>(std::ranges::find(files, line.file) -
                                                          files.begin())) +
                          ",\"line\":" + number(static_cast<std::uint64_t>(line.line));
                } else {
                  item += ",\"routine\":null,\"label\":null,\"source\":null,\"line\":null";
                }
                return item + kind_fields(instruction.mnemonic, instruction.facts.kind) +
                       access_fields(instruction.access) + "}";
              }) +
         ",\n";

  // Each call's steps at each depth past the first: an INT the BIOS made.
  auto nested = [&](const BiosCallRecord& call) {
    std::vector<std::array<std::size_t, 3>> ranges; // first, end, depth
    std::vector<std::size_t> open_at;               // the range each depth is in
    for (std::size_t i = call.first; i <= call.end; ++i) {
      const auto depth =
          i < call.end ? static_cast<std::size_t>(recording.bios_steps[i].depth) : std::size_t{1};
      while (open_at.size() + 1 > depth) {
        ranges[open_at.back()][1] = i;
        open_at.pop_back();
      }
      while (open_at.size() + 1 < depth) {
        open_at.push_back(ranges.size());
        ranges.push_back({i, i, open_at.size() + 1});
      }
    }
    std::string text = "[";
    for (const auto& [first, end, depth] : ranges) {
      text += (text.size() == 1 ? "[" : ",[") + number(first) + "," + number(end) + "," +
              number(depth) + "]";
    }
    return text + "]";
  };
  out += "\"calls\":" +
         list(recording.bios_calls,
              [&](const BiosCallRecord& call) {
                const Step& program_step = recording.steps[recording.calls[call.call].step - 1];
                return "{\"call\":" + number(call.call) + ",\"steps\":[" + number(call.first) +
                       "," + number(call.end) + "],\"entry\":" +
                       changed_registers(program_step.before,
                                         recording.bios_steps[call.first].before) +
                       ",\"nested\":" + nested(call) + "}";
              }) +
         ",\n";
  // A step is [code, cycles, set, r, w, facts], the last ones left out
  // where they are empty; set leaves out IP and CS, which the next step's
  // code gives; facts is an object of taken, ea, port, parts and from.
  out += "\"steps\":" +
         list(recording.bios_steps,
              [](const BiosStepRecord& step) {
                CpuState before = step.before;
                before.ip = step.after.ip;
                before.cs = step.after.cs;
                std::string item = "[" + number(step.code) + "," + cycle_total(step.cycles) + "," +
                                   changed_registers(before, step.after);
                std::string facts = joined(fact_fields(step.facts), parts_field(step.cycles));
                if (!step.from.empty()) {
                  facts = joined(facts, "\"from\":" + from_json(step.from));
                }
                if (!step.reads.empty() || !step.writes.empty() || !facts.empty()) {
                  item += "," + memory_reads(step.reads);
                }
                if (!step.writes.empty() || !facts.empty()) {
                  item += "," + memory_writes(step.writes);
                }
                if (!facts.empty()) {
                  item += ",{" + facts + "}";
                }
                return item + "]";
              }) +
         "}\n";
  return out;
}
