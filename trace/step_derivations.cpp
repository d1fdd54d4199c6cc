// SPDX-License-Identifier: MIT
#include "step_derivations.h"

#include <algorithm>
#include <set>

#include "recording.h"
#include "teletype_screen.h"

namespace {

using R = RegisterPart;
using Inputs = std::vector<Input>;

constexpr std::uint32_t VIDEO_MEMORY = 0xB8000;
constexpr std::uint32_t CURSOR_WORD = 0x450; // 0040:0050, page 0's cursor
constexpr std::uint8_t BLANK = 0x20;

std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}

void add(Inputs& to, const Input& input) {
  if (std::ranges::find(to, input) == to.end()) {
    to.push_back(input);
  }
}
void add(Inputs& to, const Inputs& inputs) {
  for (const Input& input : inputs) {
    add(to, input);
  }
}

Input constant(std::uint16_t value) {
  Input input;
  input.kind = Input::Kind::Constant;
  input.value = value;
  return input;
}

// FLAGS' low byte holds CF PF AF ZF SF, its high byte TF IF DF OF.
std::span<const Flag> flags_of_byte(std::size_t byte) {
  return byte == 0 ? std::span(ALL_FLAGS).first(5) : std::span(ALL_FLAGS).subspan(5);
}

class Deriver {
public:
  Deriver(const DerivedStep& step, const LastWriters& writers) : step(step), writers(writers) {
    for (const MemoryWrite& write : step.writes) {
      for (std::size_t i = 0; i < write.old_bytes.size(); ++i) {
        written_bytes.push_back(memory_location(write.address + static_cast<std::uint32_t>(i)));
      }
    }
    for (const MemoryRead& read : step.reads) {
      for (std::size_t i = 0; i < read.bytes.size(); ++i) {
        read_bytes.push_back(memory_location(read.address + static_cast<std::uint32_t>(i)));
      }
    }
  }

  std::vector<Derivation> derive() {
    switch (step.operation.rule) {
    case ValueRule::Move:
      move(0, 1);
      break;
    case ValueRule::Exchange:
      exchange();
      break;
    case ValueRule::Zero:
      for (const Location& location : step.access.writes) {
        item(location, {constant(after_value(location))}, {});
      }
      break;
    case ValueRule::Arithmetic:
    case ValueRule::Logical:
      arithmetic(step.operation.rule == ValueRule::Arithmetic);
      break;
    case ValueRule::Push:
    case ValueRule::Pushf:
      push();
      break;
    case ValueRule::Pop:
    case ValueRule::Popf:
      pop();
      break;
    case ValueRule::Call:
      call();
      break;
    case ValueRule::Return:
      return_();
      break;
    case ValueRule::Jump:
      jump();
      break;
    case ValueRule::Conditional:
      conditional();
      break;
    case ValueRule::Interrupt:
      interrupt();
      break;
    case ValueRule::Iret:
      iret();
      break;
    case ValueRule::Store:
    case ValueRule::Load:
    case ValueRule::MoveString:
    case ValueRule::CompareString:
      string();
      break;
    case ValueRule::PortIn:
      port_in();
      break;
    case ValueRule::Lahf:
      item(reg(R::AH), flag_inputs(flags_of_byte(0)), {});
      break;
    case ValueRule::Sahf:
      for (const Flag flag : flags_of_byte(0)) {
        item(flag_location(flag), {read(reg(R::AH))}, {});
      }
      break;
    case ValueRule::ConvertByte:
      item(reg(R::AH), {read(reg(R::AL))}, {});
      break;
    case ValueRule::ConvertWord:
      item(reg(R::DL), {read(reg(R::AH))}, {});
      item(reg(R::DH), {read(reg(R::AH))}, {});
      break;
    case ValueRule::Lea:
      lea();
      break;
    case ValueRule::LoadFar:
      load_far();
      break;
    case ValueRule::Xlat:
      if (!read_bytes.empty()) {
        item(reg(R::AL), {read(read_bytes.front())}, reads_of({R::DS, R::BL, R::BH, R::AL}));
      }
      break;
    case ValueRule::Generic:
    case ValueRule::Nothing:
      break;
    }
    constant_flags();
    everything_else();
    return std::move(out);
  }

private:
  static Location reg(RegisterPart part) { return register_location(part); }

  Input read(const Location& location) const {
    Input input;
    input.kind = Input::Kind::Read;
    input.location = location;
    input.writer = writers.of(location);
    return input;
  }

  std::uint16_t after_value(const Location& location) const {
    if (location.kind == Location::Kind::Flag) {
      return flag_value(step.after.flags, static_cast<Flag>(location.id)) ? 1 : 0;
    }
    return part_value(step.after, static_cast<RegisterPart>(location.id));
  }

  Inputs flag_inputs(std::span<const Flag> flags) const {
    Inputs inputs;
    for (const Flag flag : flags) {
      inputs.push_back(read(flag_location(flag)));
    }
    return inputs;
  }

  Inputs reads_of(std::initializer_list<RegisterPart> parts) const {
    Inputs inputs;
    for (const RegisterPart part : parts) {
      add(inputs, read(reg(part)));
    }
    return inputs;
  }

  // A whole register (SI, DS), not a byte pair: an immediate goes into it
  // as one constant.
  static bool is_whole(const OperandUse& use) {
    return use.kind == OperandUse::Kind::Register && use.size == 2 && use.parts[0] == use.parts[1];
  }
  Inputs value_into(const OperandUse& destination, const OperandUse& source, std::size_t i) const {
    if (is_whole(destination) && source.kind == OperandUse::Kind::Immediate) {
      return {constant(source.value)};
    }
    return is_whole(destination) ? bytes_of(source, 2) : byte_of(source, i);
  }

  bool is_written(const Location& location) const {
    if (location.kind == Location::Kind::Memory) {
      return std::ranges::find(written_bytes, location) != written_bytes.end();
    }
    return std::ranges::find(step.access.writes, location) != step.access.writes.end();
  }

  // One item per location: a second for the same one adds its inputs.
  void item(const Location& written, const Inputs& value, const Inputs& address) {
    for (Derivation& derivation : out) {
      if (derivation.written == written) {
        add(derivation.value, value);
        add(derivation.address, address);
        return;
      }
    }
    out.push_back({written, value, address});
  }

  const OperandUse* operand(std::size_t i) const {
    return i < step.operation.operands.size() ? &step.operation.operands[i] : nullptr;
  }

  // Where byte i of a register or memory operand is; none for an immediate
  // or a memory operand whose address the step does not know.
  std::optional<Location> location_of(const OperandUse& use, std::size_t i) const {
    if (use.kind == OperandUse::Kind::Register) {
      return reg(use.parts[std::min<std::size_t>(i, 1)]);
    }
    if (use.kind == OperandUse::Kind::Memory && use.memory < step.facts.addresses.size()) {
      return memory_location(step.facts.addresses[use.memory].first +
                             static_cast<std::uint32_t>(i));
    }
    return std::nullopt;
  }

  // Byte i of an operand's value as it stood before the step.
  Inputs byte_of(const OperandUse& use, std::size_t i) const {
    if (use.kind == OperandUse::Kind::Immediate) {
      return {constant(i == 0 ? use.value & 0xFF : use.value >> 8)};
    }
    if (const auto location = location_of(use, i)) {
      return {read(*location)};
    }
    return {};
  }
  Inputs bytes_of(const OperandUse& use, std::size_t up_to) const {
    Inputs inputs;
    for (std::size_t i = 0; i < up_to && i < std::max<std::size_t>(use.size, 1); ++i) {
      add(inputs, byte_of(use, i));
    }
    return inputs;
  }

  // The registers that chose a memory operand's address.
  Inputs address_of(const OperandUse* use) const {
    Inputs inputs;
    if (use != nullptr && use->kind == OperandUse::Kind::Memory) {
      for (const RegisterPart part : use->address) {
        add(inputs, read(reg(part)));
      }
    }
    return inputs;
  }
  Inputs addresses_of_operands() const {
    Inputs inputs;
    for (const OperandUse& use : step.operation.operands) {
      add(inputs, address_of(&use));
    }
    return inputs;
  }

  // Each byte of the destination from that byte of the source.
  void move(std::size_t to, std::size_t from) {
    const OperandUse* destination = operand(to);
    const OperandUse* source = operand(from);
    if (destination == nullptr || source == nullptr) {
      return;
    }
    Inputs address = address_of(destination);
    add(address, address_of(source));
    for (std::size_t i = 0; i < destination->size; ++i) {
      if (const auto location = location_of(*destination, i)) {
        item(*location, value_into(*destination, *source, i), address);
      }
    }
  }

  void exchange() {
    const OperandUse* first = operand(0);
    const OperandUse* second = operand(1);
    if (first == nullptr || second == nullptr) {
      return;
    }
    Inputs address = address_of(first);
    add(address, address_of(second));
    for (std::size_t i = 0; i < first->size; ++i) {
      const auto one = location_of(*first, i);
      const auto other = location_of(*second, i);
      if (one && other && !(*one == *other)) {
        item(*one, {read(*other)}, address);
        item(*other, {read(*one)}, address);
      }
    }
  }

  // Add and the like carry upward: byte i of the result from the
  // operands' bytes 0 to i. The logical ones work byte by byte. Each
  // flag from all of it.
  void arithmetic(bool carries) {
    const OperandUse* destination = operand(0);
    if (destination == nullptr) {
      return;
    }
    const OperandUse* source = operand(1);
    const bool with_carry =
        std::ranges::find(step.access.reads, flag_location(Flag::CF)) != step.access.reads.end();
    const Inputs address = addresses_of_operands();
    Inputs all = bytes_of(*destination, 2);
    for (std::size_t j = 0; source != nullptr && j < std::max<std::size_t>(source->size, 1); ++j) {
      add(all, value_into(*destination, *source, j));
    }
    if (with_carry) {
      add(all, read(flag_location(Flag::CF)));
    }
    for (std::size_t i = 0; i < destination->size; ++i) {
      const auto location = location_of(*destination, i);
      if (!location || !is_written(*location)) {
        continue;
      }
      Inputs value;
      for (std::size_t j = carries ? 0 : i; j <= i; ++j) {
        add(value, byte_of(*destination, j));
        if (source != nullptr) {
          add(value, value_into(*destination, *source, j));
        }
      }
      if (with_carry) {
        add(value, read(flag_location(Flag::CF)));
      }
      item(*location, value, address);
    }
    for (const Location& location : step.access.writes) {
      if (location.kind == Location::Kind::Flag) {
        item(location, all, address);
      }
    }
  }

  Location stack_byte(std::uint16_t sp, int offset) const {
    return memory_location(linear(step.before.ss, static_cast<std::uint16_t>(sp + offset)));
  }
  Inputs stack_address() const { return reads_of({R::SS, R::SP}); }

  // Words pushed below SP, in push order, each as its two bytes' inputs.
  void pushed(const std::vector<std::array<Inputs, 2>>& words) {
    const Inputs address = stack_address();
    for (std::size_t w = 0; w < words.size(); ++w) {
      const int offset = -2 * static_cast<int>(w + 1);
      item(stack_byte(step.before.sp, offset), words[w][0], address);
      item(stack_byte(step.before.sp, offset + 1), words[w][1], address);
    }
    item(reg(R::SP), {read(reg(R::SP))}, {});
  }

  std::array<Inputs, 2> flags_word() const {
    return {flag_inputs(flags_of_byte(0)), flag_inputs(flags_of_byte(1))};
  }
  std::array<Inputs, 2> register_word(RegisterPart part) const {
    return {Inputs{read(reg(part))}, Inputs{read(reg(part))}};
  }
  std::array<Inputs, 2> constant_word(std::uint16_t value) const {
    return {Inputs{constant(value & 0xFF)}, Inputs{constant(value >> 8)}};
  }
  std::uint16_t next_ip() const {
    return static_cast<std::uint16_t>(step.before.ip + step.bytes.size());
  }

  void push() {
    if (step.operation.rule == ValueRule::Pushf) {
      pushed({flags_word()});
      return;
    }
    const OperandUse* source = operand(0);
    if (source == nullptr) {
      return;
    }
    std::array<Inputs, 2> word{byte_of(*source, 0), byte_of(*source, 1)};
    if (source->kind == OperandUse::Kind::Memory) {
      add(word[0], address_of(source));
      add(word[1], address_of(source));
    }
    pushed({word});
  }

  void pop() {
    const Inputs address = stack_address();
    const Location low = stack_byte(step.before.sp, 0);
    const Location high = stack_byte(step.before.sp, 1);
    if (step.operation.rule == ValueRule::Popf) {
      for (std::size_t byte = 0; byte < 2; ++byte) {
        for (const Flag flag : flags_of_byte(byte)) {
          item(flag_location(flag), {read(byte == 0 ? low : high)}, address);
        }
      }
    } else if (const OperandUse* destination = operand(0)) {
      Inputs to = address;
      add(to, address_of(destination));
      for (std::size_t i = 0; i < 2; ++i) {
        if (const auto location = location_of(*destination, i)) {
          item(*location, {read(i == 0 ? low : high)}, to);
        }
      }
    }
    item(reg(R::SP), {read(reg(R::SP))}, {});
  }

  // CS:IP from a far pointer's four bytes, or IP from a near one's two.
  void target_from(const OperandUse& use) {
    const Inputs address = address_of(&use);
    item(reg(R::IP), bytes_of(use, 2), address);
    if (step.operation.far && use.kind == OperandUse::Kind::Memory) {
      Inputs segment = byte_of(use, 2);
      add(segment, byte_of(use, 3));
      item(reg(R::CS), segment, address);
    }
  }

  void call() {
    const OperandUse* target = operand(0);
    if (step.operation.far) {
      pushed({register_word(R::CS), constant_word(next_ip())});
      if (target != nullptr && target->kind == OperandUse::Kind::Immediate) {
        item(reg(R::CS), {constant(target->value)}, {});
      }
    } else {
      pushed({constant_word(next_ip())});
    }
    if (target != nullptr && target->kind != OperandUse::Kind::Immediate) {
      target_from(*target);
    }
  }

  void return_() {
    const Inputs address = stack_address();
    item(reg(R::IP), {read(stack_byte(step.before.sp, 0)), read(stack_byte(step.before.sp, 1))},
         address);
    if (step.operation.far) {
      item(reg(R::CS), {read(stack_byte(step.before.sp, 2)), read(stack_byte(step.before.sp, 3))},
           address);
    }
    Inputs sp{read(reg(R::SP))};
    if (const OperandUse* popped = operand(0)) {
      add(sp, constant(popped->value));
    }
    item(reg(R::SP), sp, {});
  }

  void jump() {
    const OperandUse* target = operand(0);
    if (target == nullptr) {
      return;
    }
    if (target->kind != OperandUse::Kind::Immediate) {
      target_from(*target);
    } else if (step.operation.far) {
      item(reg(R::CS), {constant(target->value)}, {});
    }
  }

  void conditional() {
    Inputs tested;
    for (const Location& location : step.access.reads) {
      add(tested, read(location));
    }
    item(reg(R::IP), tested, {});
    // A loop counts CX down: CL from itself, CH from both.
    if (is_written(reg(R::CL))) {
      item(reg(R::CL), {read(reg(R::CL))}, {});
      item(reg(R::CH), {read(reg(R::CL)), read(reg(R::CH))}, {});
    }
  }

  void interrupt() {
    // INTO without an overflow goes straight on.
    if (step.after.cs == step.before.cs && step.after.ip == next_ip()) {
      return;
    }
    pushed({flags_word(), register_word(R::CS), constant_word(next_ip())});
    item(flag_location(Flag::IF), {constant(0)}, {});
    item(flag_location(Flag::TF), {constant(0)}, {});
    if (!step.instruction.kind.interrupt) {
      return;
    }
    const std::uint32_t vector = 4U * *step.instruction.kind.interrupt;
    item(reg(R::IP), {read(memory_location(vector)), read(memory_location(vector + 1))}, {});
    item(reg(R::CS), {read(memory_location(vector + 2)), read(memory_location(vector + 3))}, {});
  }

  void iret() {
    const Inputs address = stack_address();
    const std::uint16_t sp = step.before.sp;
    item(reg(R::IP), {read(stack_byte(sp, 0)), read(stack_byte(sp, 1))}, address);
    item(reg(R::CS), {read(stack_byte(sp, 2)), read(stack_byte(sp, 3))}, address);
    for (std::size_t byte = 0; byte < 2; ++byte) {
      for (const Flag flag : flags_of_byte(byte)) {
        item(flag_location(flag), {read(stack_byte(sp, 4 + static_cast<int>(byte)))}, address);
      }
    }
    item(reg(R::SP), {read(reg(R::SP))}, {});
  }

  // A string instruction's operands in Capstone's order: stos es:[di], al;
  // lods al, [si]; movs es:[di], [si]; cmps [si], es:[di]; scas al, es:[di].
  void string() {
    const bool repeated = step.instruction.repeated;
    Inputs counted = flag_inputs(std::array{Flag::DF});
    if (repeated) {
      add(counted, reads_of({R::CL, R::CH}));
    }
    const OperandUse* destination = nullptr;
    const OperandUse* source = nullptr;
    const OperandUse* accumulator = nullptr;
    for (const OperandUse& use : step.operation.operands) {
      if (use.kind == OperandUse::Kind::Register) {
        accumulator = &use;
      } else if (use.kind == OperandUse::Kind::Memory) {
        const bool di = std::ranges::find(use.address, R::DI) != use.address.end();
        (di ? destination : source) = &use;
      }
    }
    auto span_of = [&](const OperandUse* use) -> std::pair<std::uint32_t, std::uint32_t> {
      if (use == nullptr || use->memory >= step.facts.addresses.size()) {
        return {0, 0};
      }
      return step.facts.addresses[use->memory];
    };
    // Each element's address from where it starts and the direction; the
    // count says how many there are, not where each goes.
    Inputs address = flag_inputs(std::array{Flag::DF});
    add(address, address_of(destination));
    add(address, address_of(source));
    const auto [to, to_bytes] = span_of(destination);
    const auto [from, from_bytes] = span_of(source);
    const std::uint8_t size = accumulator != nullptr   ? accumulator->size
                              : destination != nullptr ? destination->size
                                                       : 1;
    switch (step.operation.rule) {
    case ValueRule::Store:
      for (std::uint32_t j = 0; j < to_bytes && accumulator != nullptr; ++j) {
        item(memory_location(to + j), byte_of(*accumulator, j % size), address);
      }
      break;
    case ValueRule::MoveString:
      for (std::uint32_t j = 0; j < to_bytes && j < from_bytes; ++j) {
        item(memory_location(to + j), {read(memory_location(from + j))}, address);
      }
      break;
    case ValueRule::Load:
      if (from_bytes >= size && accumulator != nullptr) {
        const bool down = flag_value(step.before.flags, Flag::DF);
        const std::uint32_t last = down ? from : from + from_bytes - size;
        for (std::size_t i = 0; i < size; ++i) {
          if (const auto location = location_of(*accumulator, i)) {
            item(*location, {read(memory_location(last + static_cast<std::uint32_t>(i)))}, address);
          }
        }
      }
      break;
    default: {
      Inputs compared;
      for (std::uint32_t j = 0; j < to_bytes; ++j) {
        add(compared, read(memory_location(to + j)));
      }
      for (std::uint32_t j = 0; j < from_bytes; ++j) {
        add(compared, read(memory_location(from + j)));
      }
      if (accumulator != nullptr) {
        add(compared, bytes_of(*accumulator, 2));
      }
      for (const Location& location : step.access.writes) {
        if (location.kind == Location::Kind::Flag) {
          item(location, compared, address);
        }
      }
      break;
    }
    }
    for (const RegisterPart index : {R::SI, R::DI}) {
      if (is_written(reg(index))) {
        Inputs value{read(reg(index))};
        add(value, counted);
        item(reg(index), value, {});
      }
    }
    if (repeated) {
      item(reg(R::CL), reads_of({R::CL, R::CH}), {});
      item(reg(R::CH), reads_of({R::CL, R::CH}), {});
    }
  }

  void port_in() {
    Input port;
    port.kind = Input::Kind::Port;
    port.value = step.instruction.kind.fixed_port ? *step.instruction.kind.fixed_port
                                                  : step.facts.port.value_or(0);
    const Inputs address = step.instruction.kind.port_from_dx ? reads_of({R::DL, R::DH}) : Inputs{};
    for (const Location& location : step.access.writes) {
      item(location, {port}, address);
    }
  }

  void lea() {
    const OperandUse* destination = operand(0);
    const OperandUse* source = operand(1);
    if (destination == nullptr || source == nullptr) {
      return;
    }
    Inputs value;
    for (const RegisterPart part : source->address) {
      add(value, read(reg(part)));
    }
    if (source->value != 0 || value.empty()) {
      add(value, constant(source->value));
    }
    for (std::size_t i = 0; i < destination->size; ++i) {
      if (const auto location = location_of(*destination, i)) {
        item(*location, value, {});
      }
    }
  }

  void load_far() {
    const OperandUse* destination = operand(0);
    const OperandUse* source = operand(1);
    if (destination == nullptr || source == nullptr) {
      return;
    }
    const Inputs address = address_of(source);
    for (std::size_t i = 0; i < 2; ++i) {
      if (const auto location = location_of(*destination, i)) {
        item(*location, byte_of(*source, i), address);
      }
    }
    for (const Location& location : step.access.writes) {
      if (location == reg(R::DS) || location == reg(R::ES)) {
        Inputs segment = byte_of(*source, 2);
        add(segment, byte_of(*source, 3));
        item(location, segment, address);
      }
    }
  }

  // A flag the instruction sets or clears is that constant, whatever else
  // the rule said.
  void constant_flags() {
    for (const FlagConstant& flag : step.operation.constant_flags) {
      const Location location = flag_location(flag.flag);
      std::erase_if(out, [&](const Derivation& d) { return d.written == location; });
      out.push_back({location, {constant(flag.set ? 1 : 0)}, {}});
    }
  }

  // What the rule left: every register and flag the instruction writes
  // that changed, and every byte the step wrote, from every value it read.
  void everything_else() {
    Inputs value;
    Inputs address = addresses_of_operands();
    std::vector<Location> operands;
    for (const OperandUse& use : step.operation.operands) {
      if (use.kind == OperandUse::Kind::Register) {
        operands.push_back(reg(use.parts[0]));
        operands.push_back(reg(use.parts[1]));
      }
    }
    for (const Location& location : step.access.reads) {
      const Input input = read(location);
      if (std::ranges::find(address, input) == address.end() ||
          std::ranges::find(operands, location) != operands.end()) {
        add(value, input);
      }
    }
    for (const Location& location : read_bytes) {
      add(value, read(location));
    }
    for (const OperandUse& use : step.operation.operands) {
      if (use.kind == OperandUse::Kind::Immediate) {
        add(value, constant(use.value));
      }
    }
    auto missing = [&](const Location& location) {
      return std::ranges::none_of(out, [&](const Derivation& d) { return d.written == location; });
    };
    for (const Location& location : step.access.writes) {
      const bool generic = step.operation.rule == ValueRule::Generic;
      if (missing(location) && location.kind != Location::Kind::Memory &&
          (generic || after_value(location) != before_value(location))) {
        item(location, value, address);
      }
    }
    for (const Location& location : written_bytes) {
      if (missing(location)) {
        item(location, value, address);
      }
    }
  }

  std::uint16_t before_value(const Location& location) const {
    if (location.kind == Location::Kind::Flag) {
      return flag_value(step.before.flags, static_cast<Flag>(location.id)) ? 1 : 0;
    }
    return part_value(step.before, static_cast<RegisterPart>(location.id));
  }

  const DerivedStep& step;
  const LastWriters& writers;
  std::vector<Location> written_bytes;
  std::vector<Location> read_bytes;
  std::vector<Derivation> out;
};

// The teletype's cell (row, column): its character byte.
Location cell(int row, int column) {
  return memory_location(VIDEO_MEMORY +
                         static_cast<std::uint32_t>(row * TeletypeScreen::COLUMNS + column) * 2);
}

} // namespace

std::vector<Derivation> step_derivations(const DerivedStep& step, const LastWriters& writers) {
  return Deriver(step, writers).derive();
}

std::vector<Derivation> model_call_derivations(const DerivedStep& step, const ServiceRecord& call,
                                               const LastWriters& writers) {
  std::vector<Derivation> out;
  auto read = [&](const Location& location) {
    Input input;
    input.location = location;
    input.writer = writers.of(location);
    return input;
  };
  // The careless BIOS's registers, flags and junk: values of its own.
  for (std::size_t p = 0; p < static_cast<std::size_t>(R::IP); ++p) {
    const auto part = static_cast<RegisterPart>(p);
    if (part_value(step.before, part) != part_value(step.after, part)) {
      out.push_back({register_location(part), {constant(part_value(step.after, part))}, {}});
    }
  }
  for (const Flag flag : ALL_FLAGS) {
    const bool after = flag_value(step.after.flags, flag);
    if (flag_value(step.before.flags, flag) != after) {
      out.push_back({flag_location(flag), {constant(after ? 1 : 0)}, {}});
    }
  }
  for (const MemoryWrite& write : step.writes) {
    for (std::size_t i = 0; i < write.bytes.size(); ++i) {
      out.push_back({memory_location(write.address + static_cast<std::uint32_t>(i)),
                     {constant(write.bytes[i])},
                     {}});
    }
  }
  if (!call.character) {
    return out;
  }
  const Input character = read(register_location(R::AL));
  const bool writes = control_name(*call.character) == nullptr;
  if (call.scrolled) {
    // Every row up one, the one the character went to among them, and a
    // blank last row.
    const int last = TeletypeScreen::ROWS - 1;
    for (int row = 0; row < TeletypeScreen::ROWS; ++row) {
      for (int column = 0; column < TeletypeScreen::COLUMNS; ++column) {
        Input from = constant(BLANK);
        if (row < last) {
          const bool written = writes && call.row == row + 1 && call.column == column;
          from = written ? character : read(cell(row + 1, column));
        }
        out.push_back({cell(row, column), {from}, {}});
      }
    }
  } else if (writes) {
    out.push_back({cell(call.row, call.column), {character}, {}});
  }
  // The cursor moves on from where it stood, by the character.
  const Location column = memory_location(CURSOR_WORD);
  const Location row = memory_location(CURSOR_WORD + 1);
  for (const Location& byte : {column, row}) {
    out.push_back({byte, {read(column), read(row), character}, {}});
  }
  return out;
}
