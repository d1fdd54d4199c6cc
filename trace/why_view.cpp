// SPDX-License-Identifier: MIT
#include "why_view.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "access_facts.h"
#include "cga.h"
#include "hex_text.h"
#include "input_file.h"
#include "terminal_view.h"

namespace {

// Where a branch's inputs stop moving right, so that a deep one keeps room
// for its text; the numbers still say which is which.
constexpr std::size_t MOST_INDENT = 24;
constexpr std::size_t BRANCH_INDENT = 3;
constexpr std::size_t DETAIL_INDENT = 6;

bool is_word(const Location& location) {
  return location.kind == Location::Kind::Register &&
         static_cast<RegisterPart>(location.id) >= RegisterPart::SI;
}

std::string value_text(const Location& location, std::uint32_t value) {
  if (location.kind == Location::Kind::Flag) {
    return std::to_string(value);
  }
  if (is_word(location)) {
    return hex(value, 4);
  }
  const auto byte = static_cast<unsigned char>(value);
  std::string text = hex(byte, 2);
  // An attribute is colours, not a character.
  const std::optional<ScreenCell> cell =
      location.kind == Location::Kind::Memory ? screen_cell_at(location.id) : std::nullopt;
  if (cell && cell->attribute) {
    return text;
  }
  const std::string named = character_text(byte);
  return named == text ? text : text + " " + named;
}

class WhyPrinter {
public:
  WhyPrinter(std::ostream& out, const ProgramCode& program, const Recording& recording,
             const WhyChain& chain, std::size_t width)
      : out(out), program(program), recording(recording), chain(chain), width(width),
        bios(bios_of_calls(recording)), segment(recording.choice.load_segment) {}

  void print() {
    print_question();
    order_nodes();
    for (const std::size_t at : order) {
      print_node(at);
    }
    print_notes();
  }

private:
  std::string name_of(const Location& location) const { return location_text(location, segment); }

  void line(const std::string& text) { out << cut_to(text, width) << '\n'; }

  // Words joined by ", " and wrapped under their first line's indent.
  void wrapped(const std::string& indent, const std::string& first,
               const std::vector<std::string>& words) {
    std::string text = indent + first;
    const std::string more(indent.size() + 2, ' ');
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string word = words[i] + (i + 1 < words.size() ? "," : "");
      const std::size_t sep = i == 0 ? 0 : 1;
      if (i > 0 && text.size() + sep + word.size() > width) {
        line(text);
        text = more + word;
      } else {
        text += (sep != 0 ? " " : "") + word;
      }
    }
    line(text);
  }

  void print_question() {
    const WhyQuestion& question = chain.question;
    std::string asked = name_of(question.location);
    const std::optional<ScreenCell> cell = question.location.kind == Location::Kind::Memory
                                               ? screen_cell_at(question.location.id)
                                               : std::nullopt;
    if (cell) {
      asked += ", " + cell_text(*cell) + ",";
    }
    asked += question.step ? " as step " + std::to_string(*question.step) + " found it"
                           : " as the run left it";
    const WhyNode& root = chain.nodes.front();
    line(asked + (root.value ? ": " + value_text(root.location, *root.value) : "") + ".");
    line("Each value with the step that wrote it, and below it what it was made from.");
    out << '\n';
  }

  // Depth first, each node under the link that reached it first.
  void order_nodes() {
    indent.assign(chain.nodes.size(), 0);
    number.assign(chain.nodes.size(), 0);
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      order.push_back(at);
      number[at] = order.size();
      std::vector<std::size_t> children;
      for (const WhyLink& link : chain.nodes[at].links) {
        if (link.opened && link.node) {
          children.push_back(*link.node);
        }
      }
      const std::size_t step = children.size() > 1 ? BRANCH_INDENT : 0;
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        indent[*child] = std::min(indent[at] + step, MOST_INDENT);
        stack.push_back(*child);
      }
    }
  }

  // Numbers are given in print order, so a link to a node not yet printed
  // needs them all first.
  std::string reference(const WhyLink& link) const {
    const std::string name = name_of(link.input.location);
    if (!link.node) {
      const std::string value =
          link.value ? " = " + value_text(link.input.location, *link.value) : "";
      return name + value + (link.address ? "" : " (not followed)");
    }
    return name + " [" + std::to_string(number[*link.node]) + "]";
  }

  std::string input_text(const WhyLink& link, const Location& written) const {
    switch (link.input.kind) {
    case Input::Kind::Read:
      return reference(link);
    case Input::Kind::Constant: {
      const int digits = is_word(written) || link.input.value > 0xFF ? 4 : 2;
      return "the constant " + hex(link.input.value, digits) + " in the instruction";
    }
    case Input::Kind::Port:
      break;
    }
    const char* port = cga_port_name(link.input.value);
    return "a read from port " + hex(link.input.value, link.input.value > 0xFF ? 3 : 2) +
           (port != nullptr ? std::string(", ") + port : std::string());
  }

  void print_node(std::size_t at) {
    const WhyNode& node = chain.nodes[at];
    const std::string pad(indent[at], ' ');
    const std::string detail(indent[at] + DETAIL_INDENT, ' ');
    std::string head = pad + "[" + std::to_string(number[at]) + "] " + name_of(node.location);
    if (node.value) {
      head += " = " + value_text(node.location, *node.value);
    }
    // The writer beside the value where it fits, else under it.
    const std::string writer = writer_text(node);
    if (head.size() + 2 + writer.size() <= width) {
      line(head + ", " + writer);
    } else {
      line(head + ",");
      line(detail + writer);
    }
    if (node.through_call) {
      line(detail + "and the call, " + call_text(*node.through_call) + ", left it so");
    }
    for (const std::string& about : writer_details(node)) {
      line(detail + about);
    }
    std::vector<std::string> values;
    for (const WhyLink& link : node.links) {
      if (!link.address) {
        values.push_back(input_text(link, node.location));
      }
    }
    const std::vector<std::string> addresses = address_inputs(node);
    if (!values.empty()) {
      wrapped(detail, "from ", values);
    } else if (node.derivation != nullptr) {
      line(detail + "from nothing it read: the instruction sets it alone");
    } else if (node.writer.kind == Writer::Kind::ProgramStep ||
               node.writer.kind == Writer::Kind::BiosStep ||
               node.writer.kind == Writer::Kind::InterruptEntry) {
      line(detail + "from what the recording does not say: it has no inputs for it");
    }
    if (!addresses.empty()) {
      const std::string joined = address_text(node);
      if (!joined.empty()) {
        line(detail + "at the address " + joined);
      } else {
        wrapped(detail, "its address from ", addresses);
      }
    }
  }

  // The address's inputs, a register's two halves as the whole register
  // where both are named and neither is followed: "BX = 0002h".
  std::vector<std::string> address_inputs(const WhyNode& node) const {
    auto half = [&](RegisterPart part) -> const WhyLink* {
      for (const WhyLink& link : node.links) {
        if (link.address && link.input.kind == Input::Kind::Read && !link.node && link.value &&
            link.input.location == register_location(part)) {
          return &link;
        }
      }
      return nullptr;
    };
    std::vector<std::string> words;
    std::vector<const WhyLink*> joined;
    for (const auto& [low, high, whole] : {std::tuple{RegisterPart::AL, RegisterPart::AH, "AX"},
                                           std::tuple{RegisterPart::BL, RegisterPart::BH, "BX"},
                                           std::tuple{RegisterPart::CL, RegisterPart::CH, "CX"},
                                           std::tuple{RegisterPart::DL, RegisterPart::DH, "DX"}}) {
      const WhyLink* low_link = half(low);
      const WhyLink* high_link = half(high);
      if (low_link != nullptr && high_link != nullptr) {
        words.push_back(std::string(whole) + " = " +
                        hex((*high_link->value << 8U) | *low_link->value, 4));
        joined.insert(joined.end(), {low_link, high_link});
      }
    }
    std::vector<std::string> rest;
    for (const WhyLink& link : node.links) {
      if (link.address && std::find(joined.begin(), joined.end(), &link) == joined.end()) {
        rest.push_back(input_text(link, node.location));
      }
    }
    rest.insert(rest.end(), words.begin(), words.end());
    return rest;
  }

  // A segment and an offset register, when that is what the address is
  // made of and none of them is followed: "ES:DI = B800:0000", and the
  // flags beside it (DF, which moves DI on).
  std::string address_text(const WhyNode& node) const {
    const WhyLink* segment_link = nullptr;
    const WhyLink* offset_link = nullptr;
    std::vector<std::string> flags;
    for (const WhyLink& link : node.links) {
      if (!link.address) {
        continue;
      }
      if (link.node || link.input.kind != Input::Kind::Read || !link.value ||
          link.input.location.kind == Location::Kind::Memory) {
        return "";
      }
      if (link.input.location.kind == Location::Kind::Flag) {
        flags.push_back(name_of(link.input.location) + " = " + std::to_string(*link.value));
        continue;
      }
      const auto part = static_cast<RegisterPart>(link.input.location.id);
      const WhyLink*& slot =
          part >= RegisterPart::CS && part <= RegisterPart::SS ? segment_link : offset_link;
      if (slot != nullptr) {
        return "";
      }
      slot = &link;
    }
    if (segment_link == nullptr || offset_link == nullptr) {
      return "";
    }
    // Said so only where the pair alone is the address: [bp+2] is not SS:BP.
    const std::uint32_t address = (*segment_link->value << 4U) + *offset_link->value;
    bool named = node.location.kind == Location::Kind::Memory && node.location.id == address;
    for (const WhyLink& link : node.links) {
      named = named || (!link.address && link.input.kind == Input::Kind::Read &&
                        link.input.location.kind == Location::Kind::Memory &&
                        link.input.location.id == address);
    }
    if (!named) {
      return "";
    }
    std::string text =
        name_of(segment_link->input.location) + ":" + name_of(offset_link->input.location) + " = " +
        hex(*segment_link->value, 4).substr(0, 4) + ":" + hex(*offset_link->value, 4).substr(0, 4);
    for (const std::string& flag : flags) {
      text += ", " + flag;
    }
    return text;
  }

  std::string call_text(std::size_t step) const {
    const Step& int_step = recording.steps[step - 1];
    const CodeInstruction& instruction = program.code[int_step.code];
    return instruction.text + " in " + program.routines[instruction.routine].name;
  }

  std::string writer_text(const WhyNode& node) const {
    const Writer& writer = node.writer;
    switch (writer.kind) {
    case Writer::Kind::ProgramStep:
      return "written by step " + std::to_string(writer.step) + ":";
    case Writer::Kind::BiosStep:
      return "written by BIOS step " + std::to_string(bios_step_in_call(writer)) +
             " of the call at step " + std::to_string(writer.step) + ":";
    case Writer::Kind::InterruptEntry:
      return "written by the INT's entry into the BIOS at step " + std::to_string(writer.step) +
             ":";
    case Writer::Kind::Image:
      return "a byte of the image as DOS loaded it" + data_name(node.location);
    case Writer::Kind::Loader:
      return "as DOS's loader set it before the first step";
    case Writer::Kind::BiosSetup:
      break;
    }
    return "as the BIOS's set-up left it before the first step";
  }

  std::size_t bios_step_in_call(const Writer& writer) const {
    const std::optional<std::size_t>& call = recording.steps[writer.step - 1].call;
    const BiosCallRecord* record = call && *call < bios.size() ? bios[*call] : nullptr;
    return record != nullptr ? writer.bios_step - record->first + 1 : writer.bios_step + 1;
  }

  const DataItem* data_item(const Location& location) const {
    const std::uint32_t base = std::uint32_t{segment} << 4;
    for (const DataItem& item : program.data) {
      if (location.id >= base + item.start && location.id < base + item.end) {
        return &item;
      }
    }
    return nullptr;
  }

  // ": MSG1's first byte", ": the code of START".
  std::string data_name(const Location& location) const {
    const std::uint32_t base = std::uint32_t{segment} << 4;
    if (const DataItem* item = data_item(location)) {
      const std::uint32_t index = location.id - base - item->start;
      if (index + 1 == item->end - item->start) {
        return ": " + item->name + "'s zero byte, its end";
      }
      return ": " + item->name +
             (index == 0 ? "'s first byte" : "'s byte " + std::to_string(index + 1));
    }
    for (const Routine& routine : program.routines) {
      if (location.id >= base + routine.start && location.id < base + routine.end) {
        return ": of the code of " + routine.name;
      }
    }
    return "";
  }

  std::vector<std::string> writer_details(const WhyNode& node) const {
    const Writer& writer = node.writer;
    if (writer.kind == Writer::Kind::InterruptEntry) {
      WhyNode int_step;
      int_step.writer = {Writer::Kind::ProgramStep, writer.step, 0};
      std::vector<std::string> details = writer_details(int_step);
      details.emplace_back("as the CPU pushes its frame, loads CS:IP, clears IF and TF");
      return details;
    }
    if (writer.kind == Writer::Kind::ProgramStep) {
      const Step& step = recording.steps[writer.step - 1];
      const CodeInstruction& instruction = program.code[step.code];
      const SourceFile& source = program.sources[instruction.source];
      std::string place = source.path + ":" + std::to_string(instruction.line);
      if (instruction.line_end != instruction.line) {
        place += "-" + std::to_string(instruction.line_end);
      }
      std::vector<std::string> details{instruction.text + "  " +
                                           hex(step.before.cs, 4).substr(0, 4) + ":" +
                                           hex(step.before.ip, 4).substr(0, 4) + "  " +
                                           program.routines[instruction.routine].name,
                                       place + "  " + line_text(source, instruction.line)};
      return details;
    }
    if (writer.kind == Writer::Kind::BiosStep) {
      const BiosStepRecord& step = recording.bios_steps[writer.bios_step];
      const BiosInstruction& instruction = recording.bios_code[step.code];
      std::string first = instruction.text + "  " + hex(instruction.cs, 4).substr(0, 4) + ":" +
                          hex(instruction.ip, 4).substr(0, 4);
      if (!instruction.source) {
        return {first};
      }
      const BiosSourceLine& source = *instruction.source;
      return {first + "  " + source.label, source.file + ":" + std::to_string(source.line) + "  " +
                                               printable(spaced(source.text))};
    }
    if (writer.kind == Writer::Kind::Image) {
      const DataItem* item = data_item(node.location);
      if (item != nullptr && item->source && item->line != 0) {
        const SourceFile& source = program.sources[*item->source];
        return {source.path + ":" + std::to_string(item->line) + "  " +
                line_text(source, item->line)};
      }
    }
    return {};
  }

  void print_notes() {
    bool unfollowed_addresses = false;
    for (const WhyNode& node : chain.nodes) {
      for (const WhyLink& link : node.links) {
        unfollowed_addresses =
            unfollowed_addresses || (link.address && link.input.kind == Input::Kind::Read &&
                                     !link.node && chain.left_out == 0);
      }
    }
    if (chain.left_out > 0) {
      out << '\n';
      line(std::to_string(chain.left_out) + " input" + (chain.left_out == 1 ? "" : "s") +
           " past the first " + std::to_string(chain.nodes.size()) +
           " values are not followed: --why-all follows every one.");
    } else if (unfollowed_addresses) {
      out << '\n';
      line("Addresses are named, not followed: --why-all follows them too.");
    }
  }

  std::ostream& out;
  const ProgramCode& program;
  const Recording& recording;
  const WhyChain& chain;
  std::size_t width;
  const std::vector<const BiosCallRecord*> bios;
  std::uint16_t segment;
  std::vector<std::size_t> order;
  std::vector<std::size_t> indent;
  std::vector<std::size_t> number;
};

} // namespace

void print_why(std::ostream& out, const ProgramCode& program, const Recording& recording,
               const WhyChain& chain, std::size_t width) {
  WhyPrinter(out, program, recording, chain, width).print();
}
