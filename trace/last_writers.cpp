// SPDX-License-Identifier: MIT
#include "last_writers.h"

namespace {

// The addresses a real-mode segment:offset reaches, past 1 MB by 64 KB.
constexpr std::uint32_t ADDRESSES = 0x110000;
constexpr std::uint32_t SEGMENT_BYTES = 0x10000;

} // namespace

LastWriters::LastWriters(const StartLayout& layout)
    : layout(layout), memory(ADDRESSES, 0), writers(1) {
  registers.fill({Writer::Kind::Loader, 0, 0});
  flags.fill({Writer::Kind::Loader, 0, 0});
}

Writer LastWriters::of(const Location& location) const {
  switch (location.kind) {
  case Location::Kind::Register:
    return registers.at(location.id);
  case Location::Kind::Flag:
    return flags.at(location.id);
  case Location::Kind::Memory:
    break;
  }
  const std::uint32_t index = location.id < ADDRESSES ? memory[location.id] : 0;
  if (index != 0) {
    return writers[index];
  }
  const std::uint32_t at = location.id;
  if (at >= layout.image_start && at < layout.image_end) {
    return {Writer::Kind::Image, 0, 0};
  }
  if (at >= layout.segment_start && at - layout.segment_start < SEGMENT_BYTES) {
    return {Writer::Kind::Loader, 0, 0};
  }
  return {Writer::Kind::BiosSetup, 0, 0};
}

void LastWriters::wrote(const Location& location, const Writer& writer) {
  switch (location.kind) {
  case Location::Kind::Register:
    registers.at(location.id) = writer;
    return;
  case Location::Kind::Flag:
    flags.at(location.id) = writer;
    return;
  case Location::Kind::Memory:
    break;
  }
  if (location.id >= ADDRESSES) {
    return;
  }
  if (writers.size() == 1 || !(writers.back() == writer)) {
    writers.push_back(writer);
  }
  memory[location.id] = static_cast<std::uint32_t>(writers.size() - 1);
}

void LastWriters::wrote(const std::vector<Derivation>& derivations, const Writer& writer) {
  for (const Derivation& derivation : derivations) {
    wrote(derivation.written, writer);
  }
}
