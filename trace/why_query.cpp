// SPDX-License-Identifier: MIT
#include "why_query.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <tuple>

#include "access_facts.h"
#include "last_writers.h"

namespace {

constexpr std::uint32_t MODEL_CURSOR_WORD = 0x450; // 0040:0050, the column then the row

const std::vector<Derivation>* derivations_of(const Recording& recording, const Writer& writer) {
  switch (writer.kind) {
  case Writer::Kind::ProgramStep:
    return writer.step >= 1 && writer.step <= recording.steps.size()
               ? &recording.steps[writer.step - 1].from
               : nullptr;
  case Writer::Kind::BiosStep:
    return writer.bios_step < recording.bios_steps.size()
               ? &recording.bios_steps[writer.bios_step].from
               : nullptr;
  case Writer::Kind::InterruptEntry:
    return writer.step >= 1 && writer.step <= recording.steps.size()
               ? &recording.steps[writer.step - 1].entry
               : nullptr;
  case Writer::Kind::Image:
  case Writer::Kind::Loader:
  case Writer::Kind::BiosSetup:
    break;
  }
  return nullptr;
}

std::optional<std::uint8_t> byte_written(const std::vector<MemoryWrite>& writes,
                                         std::uint32_t address) {
  std::optional<std::uint8_t> byte;
  for (const MemoryWrite& write : writes) {
    if (address >= write.address && address - write.address < write.bytes.size()) {
      byte = write.bytes[address - write.address];
    }
  }
  return byte;
}

std::optional<std::uint8_t> byte_read(const std::vector<MemoryRead>& reads, std::uint32_t address) {
  for (const MemoryRead& read : reads) {
    if (address >= read.address && address - read.address < read.bytes.size()) {
      return read.bytes[address - read.address];
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> value_in(const Location& location, const CpuState& state,
                                      std::optional<std::uint8_t> byte) {
  switch (location.kind) {
  case Location::Kind::Register:
    return part_value(state, static_cast<RegisterPart>(location.id));
  case Location::Kind::Flag:
    return flag_value(state.flags, static_cast<Flag>(location.id)) ? 1 : 0;
  case Location::Kind::Memory:
    break;
  }
  return byte;
}

// A byte of the frame the CPU's entry into an INT pushed.
std::optional<std::uint8_t> frame_byte(const Step& step, std::uint32_t address) {
  if (!step.interrupt) {
    return std::nullopt;
  }
  const std::uint32_t segment = std::uint32_t{step.before.ss} << 4;
  for (const auto& [offset, word] : step.interrupt->frame) {
    for (std::uint32_t byte = 0; byte < 2; ++byte) {
      if (segment + static_cast<std::uint16_t>(offset + byte) == address) {
        return static_cast<std::uint8_t>(word >> (8 * byte));
      }
    }
  }
  return std::nullopt;
}

std::uint32_t image_start(const Recording& recording) {
  return (std::uint32_t{recording.choice.load_segment} << 4) + COM_IMAGE_START;
}

// The location as the writer left it.
std::optional<std::uint32_t> value_after(const Recording& recording,
                                         const std::vector<std::uint8_t>& image,
                                         const std::vector<const BiosCallRecord*>& bios,
                                         const Writer& writer, const Location& location) {
  switch (writer.kind) {
  case Writer::Kind::ProgramStep: {
    const Step& step = recording.steps[writer.step - 1];
    return value_in(location, step.after, byte_written(step.writes, location.id));
  }
  case Writer::Kind::BiosStep: {
    const BiosStepRecord& step = recording.bios_steps[writer.bios_step];
    return value_in(location, step.after, byte_written(step.writes, location.id));
  }
  case Writer::Kind::InterruptEntry: {
    // The registers as the call's first step found them.
    const Step& step = recording.steps[writer.step - 1];
    const BiosCallRecord* call = step.call && *step.call < bios.size() ? bios[*step.call] : nullptr;
    if (call == nullptr || call->first >= recording.bios_steps.size()) {
      return std::nullopt;
    }
    return value_in(location, recording.bios_steps[call->first].before,
                    frame_byte(step, location.id));
  }
  case Writer::Kind::Image:
    if (location.kind == Location::Kind::Memory && location.id >= image_start(recording) &&
        location.id - image_start(recording) < image.size()) {
      return image[location.id - image_start(recording)];
    }
    return std::nullopt;
  case Writer::Kind::Loader:
    return value_in(location, recording.initial, std::nullopt);
  case Writer::Kind::BiosSetup:
    break;
  }
  return std::nullopt;
}

// The location as the step that reads it found it.
std::optional<std::uint32_t> value_read(const Recording& recording, const Writer& reader,
                                        const Location& location) {
  if (reader.kind == Writer::Kind::ProgramStep || reader.kind == Writer::Kind::InterruptEntry) {
    const Step& step = recording.steps[reader.step - 1];
    return value_in(location, step.before, byte_read(step.reads, location.id));
  }
  if (reader.kind == Writer::Kind::BiosStep) {
    const BiosStepRecord& step = recording.bios_steps[reader.bios_step];
    return value_in(location, step.before, byte_read(step.reads, location.id));
  }
  return std::nullopt;
}

using NodeKey = std::tuple<Writer::Kind, std::size_t, std::size_t, Location::Kind, std::uint32_t>;

NodeKey key_of(const WhyNode& node) {
  return {node.writer.kind, node.writer.step, node.writer.bios_step, node.location.kind,
          node.location.id};
}

class Follower {
public:
  Follower(const Recording& recording, const std::vector<std::uint8_t>& image,
           const WhyFollow& follow)
      : recording(recording), image(image), follow(follow), bios(bios_of_calls(recording)) {}

  WhyChain chain_of(const WhyQuestion& question) {
    WhyChain chain{question, {}, 0};
    chain.nodes.push_back(node_of(
        question.location, last_writer(recording, question.location, question.step, image.size())));
    seen.emplace(key_of(chain.nodes.front()), 0);
    std::deque<std::size_t> open{0};
    while (!open.empty()) {
      const std::size_t at = open.front();
      open.pop_front();
      expand(chain, at, open);
    }
    copy_values_up(chain);
    return chain;
  }

private:
  // A value the model BIOS copied from a location that held no recorded
  // value either (a cell the scroll moved up) is the value its source
  // holds, found further down the chain.
  static void copy_values_up(WhyChain& chain) {
    for (bool changed = true; changed;) {
      changed = false;
      for (WhyNode& node : chain.nodes) {
        const bool copy = !node.value && node.derivation != nullptr &&
                          node.derivation->value.size() == 1 && node.links.size() == 1 &&
                          node.links.front().node;
        if (copy && chain.nodes[*node.links.front().node].value) {
          node.value = chain.nodes[*node.links.front().node].value;
          node.links.front().value = node.value;
          changed = true;
        }
      }
    }
  }

  // The node of a location a writer left; where the writer is an INT the
  // real BIOS answered, the BIOS's own step (or the CPU's entry into the
  // call) that wrote it last inside the call.
  WhyNode node_of(const Location& location, const Writer& writer) const {
    WhyNode node;
    node.location = location;
    node.writer = writer;
    node.derivation = derivation_of(recording, writer, location);
    if (const std::optional<Writer> passed = passed_out(node)) {
      node.through_call = writer.step;
      node.writer = *passed;
      node.derivation = derivation_of(recording, *passed, location);
    }
    node.value = value_after(recording, image, bios, node.writer, location);
    if (!node.value) {
      node.value = value_made(node);
    }
    return node;
  }

  // What the model BIOS made, which it never wrote to the PC's memory: a
  // value copied from one input or set to a constant, and the teletype's
  // cursor as the model moved it.
  std::optional<std::uint32_t> value_made(const WhyNode& node) const {
    if (node.derivation != nullptr && node.derivation->value.size() == 1) {
      const Input& input = node.derivation->value.front();
      if (input.kind == Input::Kind::Constant) {
        return input.value;
      }
      if (input.kind == Input::Kind::Read) {
        return value_read(recording, node.writer, input.location);
      }
    }
    if (node.location.kind != Location::Kind::Memory) {
      return std::nullopt;
    }
    // Video memory no step wrote in the whole run stands at the end as the
    // BIOS set it up, which the real BIOS's run read back.
    const std::uint32_t video = node.location.id - TEXT_SCREEN;
    if (node.writer.kind == Writer::Kind::BiosSetup && node.location.id >= TEXT_SCREEN &&
        video < recording.run.video_memory.size() &&
        last_writer(recording, node.location, std::nullopt, image.size()).kind ==
            Writer::Kind::BiosSetup) {
      return recording.run.video_memory[video];
    }
    if (node.writer.kind == Writer::Kind::BiosSetup && !recording.choice.real_bios) {
      if (node.location.id == MODEL_CURSOR_WORD) {
        return static_cast<std::uint32_t>(recording.choice.start_column);
      }
      if (node.location.id == MODEL_CURSOR_WORD + 1) {
        return static_cast<std::uint32_t>(recording.choice.start_row);
      }
    }
    if (node.writer.kind != Writer::Kind::ProgramStep) {
      return std::nullopt;
    }
    const std::optional<std::size_t>& call = recording.steps[node.writer.step - 1].call;
    if (!call || *call >= recording.calls.size() || !recording.calls[*call].character) {
      return std::nullopt;
    }
    const ServiceRecord& teletype = recording.calls[*call];
    if (node.location.id == MODEL_CURSOR_WORD) {
      return static_cast<std::uint32_t>(teletype.cursor_column);
    }
    if (node.location.id == MODEL_CURSOR_WORD + 1) {
      return static_cast<std::uint32_t>(teletype.cursor_row);
    }
    return std::nullopt;
  }

  // The BIOS step (or the CPU's entry) whose value a real BIOS's INT step
  // passed out of its call.
  std::optional<Writer> passed_out(const WhyNode& node) const {
    if (node.derivation == nullptr || node.writer.kind != Writer::Kind::ProgramStep ||
        !answered_by_real_bios(node.writer.step) || node.derivation->value.size() != 1 ||
        !node.derivation->address.empty()) {
      return std::nullopt;
    }
    const Input& passed = node.derivation->value.front();
    const bool inside = passed.writer.kind == Writer::Kind::BiosStep ||
                        passed.writer.kind == Writer::Kind::InterruptEntry;
    if (passed.kind == Input::Kind::Read && passed.location == node.location && inside &&
        passed.writer.step == node.writer.step) {
      return passed.writer;
    }
    return std::nullopt;
  }

  bool answered_by_real_bios(std::size_t step) const {
    const std::optional<std::size_t>& call = recording.steps[step - 1].call;
    return call && *call < bios.size() && bios[*call] != nullptr;
  }

  void expand(WhyChain& chain, std::size_t at, std::deque<std::size_t>& open) {
    const Derivation* derivation = chain.nodes[at].derivation;
    if (derivation == nullptr) {
      return;
    }
    const Writer reader = chain.nodes[at].writer;
    std::vector<WhyLink> links;
    for (const bool address : {false, true}) {
      for (const Input& input : address ? derivation->address : derivation->value) {
        WhyLink link{input, address, std::nullopt, std::nullopt, false};
        if (input.kind == Input::Kind::Read) {
          link.value = value_read(recording, reader, input.location);
          if (!address || follow.addresses) {
            reach(chain, link, open);
          }
        }
        links.push_back(link);
      }
    }
    chain.nodes[at].links = std::move(links);
  }

  void reach(WhyChain& chain, WhyLink& link, std::deque<std::size_t>& open) {
    WhyNode node = node_of(link.input.location, link.input.writer);
    const auto known = seen.find(key_of(node));
    if (known != seen.end()) {
      link.node = known->second;
      return;
    }
    if (chain.nodes.size() >= follow.most_nodes) {
      ++chain.left_out;
      return;
    }
    if (!node.value) {
      node.value = link.value;
    }
    link.node = chain.nodes.size();
    link.opened = true;
    seen.emplace(key_of(node), chain.nodes.size());
    open.push_back(chain.nodes.size());
    chain.nodes.push_back(std::move(node));
  }

  const Recording& recording;
  const std::vector<std::uint8_t>& image;
  const WhyFollow& follow;
  const std::vector<const BiosCallRecord*> bios;
  std::map<NodeKey, std::size_t> seen;
};

} // namespace

Writer initial_writer(const Location& location, const Recording& recording,
                      std::size_t image_size) {
  const std::uint32_t start = image_start(recording);
  const auto end = static_cast<std::uint32_t>(start + image_size);
  return LastWriters({start, end, start - COM_IMAGE_START}).of(location);
}

Writer last_writer(const Recording& recording, const Location& location,
                   std::optional<std::size_t> before_step, std::size_t image_size) {
  const std::size_t end =
      before_step ? std::min(*before_step - 1, recording.steps.size()) : recording.steps.size();
  for (std::size_t step = end; step >= 1; --step) {
    if (derivation_of(recording, {Writer::Kind::ProgramStep, step, 0}, location) != nullptr) {
      return {Writer::Kind::ProgramStep, step, 0};
    }
  }
  return initial_writer(location, recording, image_size);
}

const Derivation* derivation_of(const Recording& recording, const Writer& writer,
                                const Location& location) {
  const std::vector<Derivation>* derivations = derivations_of(recording, writer);
  if (derivations == nullptr) {
    return nullptr;
  }
  for (const Derivation& derivation : *derivations) {
    if (derivation.written == location) {
      return &derivation;
    }
  }
  return nullptr;
}

WhyChain follow_why(const Recording& recording, const std::vector<std::uint8_t>& image,
                    const WhyQuestion& question, const WhyFollow& follow) {
  return Follower(recording, image, follow).chain_of(question);
}
