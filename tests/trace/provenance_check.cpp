// SPDX-License-Identifier: MIT
#include "provenance_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "access_facts.h"
#include "hex_text.h"

namespace {

using Key = std::pair<Location::Kind, std::uint32_t>;
Key key(const Location& location) {
  return {location.kind, location.id};
}

// What one step is, the program's or the BIOS's, as the checks read it.
struct CheckedStep {
  const AccessFacts& access;
  const CpuState& before;
  const CpuState& after;
  const std::vector<MemoryRead>& reads;
  const std::vector<MemoryWrite>& writes;
  const std::vector<Derivation>& from;
  bool answered_call; // an INT a BIOS or DOS answered, held to its derivations
  bool real_call;     // one the real BIOS answered, whose vector read goes back into CS:IP
};

// Every register part but IP, every flag and every byte the step changed.
std::vector<Location> changed(const CheckedStep& step) {
  std::vector<Location> out;
  for (std::size_t p = 0; p < static_cast<std::size_t>(RegisterPart::IP); ++p) {
    const auto part = static_cast<RegisterPart>(p);
    if (part_value(step.before, part) != part_value(step.after, part)) {
      out.push_back(register_location(part));
    }
  }
  for (const Flag flag : ALL_FLAGS) {
    if (flag_value(step.before.flags, flag) != flag_value(step.after.flags, flag)) {
      out.push_back(flag_location(flag));
    }
  }
  for (const MemoryWrite& write : step.writes) {
    for (std::size_t i = 0; i < write.bytes.size(); ++i) {
      if (write.bytes[i] != write.old_bytes[i]) {
        out.push_back(memory_location(write.address + static_cast<std::uint32_t>(i)));
      }
    }
  }
  return out;
}

bool contains(const std::vector<Location>& locations, const Location& location) {
  return std::ranges::find(locations, location) != locations.end();
}

void expect_true_step(const CheckedStep& step) {
  std::vector<Location> written;
  std::set<Key> inputs;
  for (const Derivation& derivation : step.from) {
    EXPECT_FALSE(contains(written, derivation.written))
        << shown(derivation.written) << " has two items";
    written.push_back(derivation.written);
    for (const auto* list : {&derivation.value, &derivation.address}) {
      for (const Input& input : *list) {
        if (input.kind != Input::Kind::Read) {
          continue;
        }
        inputs.insert(key(input.location));
        // What an instruction makes its values from, it reads.
        if (!step.answered_call && input.location.kind != Location::Kind::Memory) {
          EXPECT_TRUE(contains(step.access.reads, input.location))
              << shown(derivation.written) << " is made from " << shown(input.location)
              << ", which the instruction does not read";
        }
      }
    }
  }
  for (const Location& location : changed(step)) {
    if (!step.answered_call && location.kind != Location::Kind::Memory) {
      EXPECT_TRUE(contains(step.access.writes, location))
          << shown(location) << " changed, not among the instruction's writes";
    }
    EXPECT_TRUE(contains(written, location)) << shown(location) << " changed, with no item";
  }
  for (const MemoryWrite& write : step.writes) {
    for (std::size_t i = 0; i < write.bytes.size(); ++i) {
      const Location byte = memory_location(write.address + static_cast<std::uint32_t>(i));
      EXPECT_TRUE(step.real_call || contains(written, byte))
          << shown(byte) << " written, with no item";
    }
  }
  std::set<Key> read;
  for (const MemoryRead& memory : step.reads) {
    for (std::size_t i = 0; i < memory.bytes.size(); ++i) {
      const Location byte = memory_location(memory.address + static_cast<std::uint32_t>(i));
      read.insert(key(byte));
      EXPECT_TRUE(step.real_call || inputs.contains(key(byte)))
          << shown(byte) << " read, among no item's inputs";
    }
  }
  // And no item says the step read a byte it did not.
  if (!step.answered_call) {
    for (const Key& input : inputs) {
      if (input.first == Location::Kind::Memory) {
        EXPECT_TRUE(read.contains(input))
            << shown({input.first, input.second}) << " is an input the step did not read";
      }
    }
  }
}

// What stood before the first step at a location.
Writer::Kind start_of(const Location& location, const Recorded& recorded) {
  if (location.kind != Location::Kind::Memory) {
    return Writer::Kind::Loader;
  }
  const std::uint32_t segment = std::uint32_t{recorded.recording.choice.load_segment} << 4;
  const std::uint32_t at = location.id;
  if (at >= segment + COM_IMAGE_START && at < segment + COM_IMAGE_START + recorded.image.size()) {
    return Writer::Kind::Image;
  }
  return at >= segment && at < segment + 0x10000 ? Writer::Kind::Loader : Writer::Kind::BiosSetup;
}

std::string writer_text(const Writer& writer) {
  switch (writer.kind) {
  case Writer::Kind::ProgramStep:
    return "step " + std::to_string(writer.step);
  case Writer::Kind::BiosStep:
    return "BIOS step " + std::to_string(writer.bios_step) + " of step " +
           std::to_string(writer.step);
  case Writer::Kind::Image:
    return "the image";
  case Writer::Kind::Loader:
    return "the loader";
  case Writer::Kind::BiosSetup:
    break;
  }
  return "the BIOS's set-up";
}

// The run replayed: each location's last writer as the checks see it.
class Replay {
public:
  explicit Replay(const Recorded& recorded) : recorded(recorded) {}

  // Each input's writer is the last writer of its location; the INT in
  // progress is the writer of what its entry into the BIOS wrote.
  void expect_inputs(const std::vector<Derivation>& from, const std::set<Key>& entry,
                     std::size_t call_step) {
    for (const Derivation& derivation : from) {
      EXPECT_FALSE(derivation.value.empty()) << shown(derivation.written) << " is made of nothing";
      for (const auto* list : {&derivation.value, &derivation.address}) {
        for (const Input& input : *list) {
          if (input.kind != Input::Kind::Read) {
            continue;
          }
          const Writer expected = last(input.location);
          const bool by_entry = entry.contains(key(input.location)) &&
                                input.writer.kind == Writer::Kind::ProgramStep &&
                                input.writer.step == call_step;
          EXPECT_TRUE(input.writer == expected || by_entry)
              << shown(derivation.written) << " from " << shown(input.location) << " of "
              << writer_text(input.writer) << ", last written by " << writer_text(expected);
        }
      }
    }
  }
  void wrote(const std::vector<Derivation>& from, const Writer& writer) {
    for (const Derivation& derivation : from) {
      writers[key(derivation.written)] = writer;
    }
  }
  void wrote(const Key& location, const Writer& writer) { writers[location] = writer; }

  Writer last(const Location& location) const {
    const auto found = writers.find(key(location));
    return found != writers.end() ? found->second : Writer{start_of(location, recorded), 0, 0};
  }

private:
  const Recorded& recorded;
  std::map<Key, Writer> writers;
};

// What the CPU's entry into the real BIOS writes: SP, CS, IP, IF, TF and
// its frame below SP.
std::set<Key> entry_of(const Step& step) {
  std::set<Key> entry;
  for (const RegisterPart part : {RegisterPart::SP, RegisterPart::CS, RegisterPart::IP}) {
    entry.insert(key(register_location(part)));
  }
  entry.insert(key(flag_location(Flag::IF)));
  entry.insert(key(flag_location(Flag::TF)));
  for (int i = 1; i <= 6; ++i) {
    entry.insert(key(memory_location((std::uint32_t{step.before.ss} << 4) +
                                     static_cast<std::uint16_t>(step.before.sp - i))));
  }
  return entry;
}

} // namespace

std::string shown(const Location& location) {
  return location.kind == Location::Kind::Memory ? hex(location.id, 5) : location_name(location);
}

void expect_true_access(const Recorded& recorded) {
  const Recording& recording = recorded.recording;
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    const Step& step = recording.steps[i];
    const CodeInstruction& code = recorded.program.code[step.code];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + code.text);
    const bool real_call =
        step.interrupt && recording.choice.real_bios && step.interrupt->number == 0x10;
    expect_true_step({code.access, step.before, step.after, step.reads, step.writes, step.from,
                      step.call.has_value(), real_call});
  }
  for (std::size_t k = 0; k < recording.bios_steps.size(); ++k) {
    const BiosStepRecord& step = recording.bios_steps[k];
    const BiosInstruction& code = recording.bios_code[step.code];
    SCOPED_TRACE("BIOS step " + std::to_string(k) + ": " + code.text);
    expect_true_step(
        {code.access, step.before, step.after, step.reads, step.writes, step.from, false, false});
  }
}

void expect_known_chains(const Recorded& recorded) {
  const Recording& recording = recorded.recording;
  const std::vector<const BiosCallRecord*> bios = bios_of_calls(recording);
  Replay replay(recorded);
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    const Step& step = recording.steps[i];
    const std::size_t n = i + 1;
    const BiosCallRecord* call = step.call ? bios[*step.call] : nullptr;
    SCOPED_TRACE("step " + std::to_string(n));
    if (call == nullptr) {
      replay.expect_inputs(step.from, {}, n);
      replay.wrote(step.from, {Writer::Kind::ProgramStep, n, 0});
      continue;
    }
    // An INT the real BIOS answered: its items from the CPU's entry read
    // what stood before the call, its links what the BIOS's steps left.
    std::vector<Derivation> links;
    std::vector<Derivation> entry_items;
    for (const Derivation& derivation : step.from) {
      const bool link = derivation.value.size() == 1 &&
                        derivation.value[0].writer.kind == Writer::Kind::BiosStep &&
                        derivation.value[0].writer.step == n;
      (link ? links : entry_items).push_back(derivation);
    }
    replay.expect_inputs(entry_items, {}, n);
    const std::set<Key> entry = entry_of(step);
    // What the call writes and leaves as it was keeps its writer from before.
    std::map<Key, Writer> before;
    for (const Key& location : entry) {
      before.try_emplace(location, replay.last({location.first, location.second}));
    }
    for (std::size_t k = call->first; k < call->end; ++k) {
      SCOPED_TRACE("BIOS step " + std::to_string(k));
      const std::vector<Derivation>& from = recording.bios_steps[k].from;
      replay.expect_inputs(from, entry, n);
      for (const Derivation& derivation : from) {
        before.try_emplace(key(derivation.written), replay.last(derivation.written));
      }
      replay.wrote(from, {Writer::Kind::BiosStep, n, k});
    }
    replay.expect_inputs(links, {}, n);
    for (const auto& [location, writer] : before) {
      replay.wrote(location, writer);
    }
    replay.wrote(step.from, {Writer::Kind::ProgramStep, n, 0});
  }
}
