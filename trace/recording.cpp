// SPDX-License-Identifier: MIT
#include "recording.h"

#include <algorithm>
#include <map>
#include <span>

#include "cga.h"
#include "cycles_8088.h"
#include "last_writers.h"
#include "screen_at_start.h"
#include "step_derivations.h"

#include "platform/service_call.h"
#include "platform/services.h"
#include "trace_budget.h"
#include "trace_error.h"

namespace {

constexpr std::uint8_t DOS_END_PROGRAM = 0x4C;
constexpr std::uint8_t INT_ON_OVERFLOW = 0xCE;

class Recorder final : public PcObserver {
public:
  Recorder(const ProgramCode& program, Recording& recording)
      : program(program), recording(recording),
        screen(recording.start_screen, recording.choice.start_row, recording.choice.start_column),
        writers(start_layout(program, recording.choice)) {}

  void before_instruction(const CpuState& cpu, const PcMemory& memory) override {
    const CpuState state = as_shown(cpu);
    finish_bios_step(cpu, memory);
    finish_step(cpu, memory);
    if (!error.empty()) {
      return;
    }
    if (recording.steps.empty()) {
      recording.initial = state;
    }
    try {
      Step step{program.instruction_at(state.ip),
                state,
                state,
                {},
                {},
                std::nullopt,
                {},
                {},
                {},
                {},
                {},
                {}};
      const CodeInstruction& instruction = program.code[step.code];
      const unsigned popped = instruction.facts.kind.pops;
      for (unsigned i = 0; i < popped; ++i) {
        const auto at = static_cast<std::uint16_t>(state.sp + 2 * i);
        step.popped.emplace_back(at, memory.word(linear(state.ss, at)));
      }
      if (const auto number = interrupt_number(instruction)) {
        step.interrupt = interrupt_entry(*number, state, instruction, memory);
      }
      hold(sizeof(Step));
      recording.steps.push_back(std::move(step));
      raw_before = cpu;
      open = true;
    } catch (const TraceError& fault) {
      error = fault.what();
    }
  }

  void memory_access(MemoryAccess kind, std::uint32_t address, std::uint32_t size,
                     const PcMemory& memory) override {
    if (!open) {
      return;
    }
    std::vector<std::uint8_t> bytes(size);
    for (std::uint32_t i = 0; i < size; ++i) {
      bytes[i] = memory.byte(address + i);
    }
    if (kind == MemoryAccess::Write && recording.choice.real_bios) {
      for (std::uint32_t i = 0; i < size; ++i) {
        call_old.try_emplace(address + i, bytes[i]);
      }
    }
    auto& reads = bios_open ? recording.bios_steps.back().reads : recording.steps.back().reads;
    auto& writes = bios_open ? recording.bios_steps.back().writes : recording.steps.back().writes;
    hold(kind == MemoryAccess::Read ? sizeof(MemoryRead) + heap_block(size)
                                    : sizeof(MemoryWrite) + 2 * heap_block(size));
    if (kind == MemoryAccess::Read) {
      reads.push_back({address, std::move(bytes)});
    } else {
      // What the write leaves is read once the step is over, when a
      // processor's own correction (PUSHF's high bits) has been made too.
      writes.push_back({address, {}, std::move(bytes)});
    }
  }

  void before_bios_instruction(const BiosStep& bios, const CpuState& cpu,
                               const PcMemory& memory) override {
    finish_bios_step(cpu, memory);
    if (!error.empty()) {
      return;
    }
    if (bios.index == 0) {
      call_first = recording.bios_steps.size();
      enter_bios(cpu);
    }
    hold(sizeof(BiosStepRecord));
    BiosStepRecord step;
    step.code = bios_code_at(cpu, bios.bytes);
    step.depth = bios.depth;
    step.before = as_shown(cpu);
    step.after = step.before;
    recording.bios_steps.push_back(std::move(step));
    bios_raw_before = cpu;
    bios_open = true;
  }

  void bios_returned(const BiosCallCost& cost) override {
    recording.bios_calls.push_back({cost.call, call_first, recording.bios_steps.size(), cost});
  }

  void at_interrupt(std::uint8_t number, const CpuState& cpu) override {
    const CpuState state = as_shown(cpu);
    if (!open) {
      return;
    }
    ServiceRecord call;
    call.step = recording.steps.size();
    call.interrupt = number;
    call.registers = state;
    const auto function = static_cast<std::uint8_t>(state.ax >> 8);
    call.cursor_row = screen.row();
    call.cursor_column = screen.column();
    if (number == VIDEO_INTERRUPT && function == platform::TELETYPE_OUTPUT) {
      call.character = static_cast<unsigned char>(state.ax & 0xFF);
      call.row = screen.row();
      call.column = screen.column();
      call.scrolled = screen.write(*call.character);
      call.cursor_row = screen.row();
      call.cursor_column = screen.column();
    } else if (number == DOS_INTERRUPT && function == DOS_END_PROGRAM) {
      call.ended = true;
      call.return_code = static_cast<std::uint8_t>(state.ax & 0xFF);
    }
    recording.steps.back().call = recording.calls.size();
    recording.calls.push_back(call);
  }

  void stopped(const CpuState& cpu, const PcMemory& memory) override {
    finish_bios_step(cpu, memory);
    finish_step(cpu, memory);
    recording.screen = screen.rows();
  }

  std::string stop_reason() const override { return error; }

  std::string error;

private:
  // What the recording holds so far, counted against its budget: each
  // piece and the heap block that holds its bytes.
  static std::size_t heap_block(std::size_t bytes) {
    return std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
  }
  void hold(std::size_t bytes) {
    recording.memory_bytes += bytes;
    if (recording.memory_bytes > RECORDING_MEMORY_BUDGET && error.empty()) {
      error = "the recording outgrows its budget of " +
              std::to_string(RECORDING_MEMORY_BUDGET >> 20) + " MiB at step " +
              std::to_string(recording.steps.size()) + " and BIOS step " +
              std::to_string(recording.bios_steps.size()) + ", so the run is not recorded";
    }
  }

  static std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return (std::uint32_t{segment} << 4) + offset;
  }

  static void read_new_bytes(std::vector<MemoryWrite>& writes, const PcMemory& memory) {
    for (MemoryWrite& write : writes) {
      write.bytes.resize(write.old_bytes.size());
      for (std::size_t i = 0; i < write.bytes.size(); ++i) {
        write.bytes[i] = memory.byte(write.address + static_cast<std::uint32_t>(i));
      }
    }
  }

  // The step that ran last, now that its registers after it are known.
  void finish_step(const CpuState& raw_after, const PcMemory& memory) {
    if (!open) {
      return;
    }
    open = false;
    Step& step = recording.steps.back();
    const CpuState after = as_shown(raw_after);
    step.after = after;
    const CodeInstruction& instruction = program.code[step.code];
    step.cycles = cycles_8088(instruction.bytes, raw_before, raw_after);
    step.facts = step_facts(instruction.facts, instruction.bytes, step.before, after);
    const unsigned pushed = instruction.facts.kind.pushes;
    for (unsigned i = 0; i < pushed; ++i) {
      const auto at = static_cast<std::uint16_t>(after.sp + 2 * i);
      step.pushed.emplace_back(at, memory.word(linear(after.ss, at)));
    }
    // A call into the real BIOS runs inside this step: what it wrote in all,
    // the INT's frame among it, is what the step wrote, byte runs in address
    // order with what stood there before the INT.
    if (step.interrupt && step.interrupt->number == VIDEO_INTERRUPT && recording.choice.real_bios) {
      step.writes.clear();
      for (const auto& [address, old] : call_old) {
        if (step.writes.empty() ||
            step.writes.back().address + step.writes.back().old_bytes.size() != address) {
          step.writes.push_back({address, {}, {}});
        }
        step.writes.back().old_bytes.push_back(old);
      }
    }
    call_old.clear();
    read_new_bytes(step.writes, memory);
    derive_step(step);
  }

  // The BIOS instruction that ran last, now that what followed it is known.
  void finish_bios_step(const CpuState& raw_after, const PcMemory& memory) {
    if (!bios_open) {
      return;
    }
    bios_open = false;
    BiosStepRecord& step = recording.bios_steps.back();
    step.after = as_shown(raw_after);
    const BiosInstruction& instruction = recording.bios_code[step.code];
    step.cycles = cycles_8088(instruction.bytes, bios_raw_before, raw_after);
    step.facts = step_facts(instruction.facts, instruction.bytes, step.before, step.after);
    read_new_bytes(step.writes, memory);
    step.from = step_derivations({instruction.facts, instruction.facts.operation,
                                  instruction.access, instruction.bytes, step.before, step.after,
                                  step.reads, step.writes, step.facts},
                                 writers);
    hold_derivations(step.from);
    note_call_writes(step.from);
    writers.wrote(step.from, {Writer::Kind::BiosStep, recording.steps.size(),
                              recording.bios_steps.size() - 1});
  }

  // Each location a call into the real BIOS writes, with its writer before
  // the call, the first time the call writes it.
  void note_call_writes(const std::vector<Derivation>& from) {
    for (const Derivation& derivation : from) {
      const Location& location = derivation.written;
      call_before.try_emplace({location.kind, location.id}, writers.of(location));
    }
  }

  // The CPU's entry into the real BIOS for the program's INT: what it
  // pushed and loaded, written by the INT's step before the BIOS's first.
  void enter_bios(const CpuState& raw_entry) {
    if (!open) {
      return;
    }
    const Step& step = recording.steps.back();
    const CodeInstruction& instruction = program.code[step.code];
    const CpuState entry = as_shown(raw_entry);
    const StepFacts none;
    entry_from =
        step_derivations({instruction.facts, instruction.facts.operation, instruction.access,
                          instruction.bytes, step.before, entry, step.reads, step.writes, none},
                         writers);
    call_before.clear();
    note_call_writes(entry_from);
    writers.wrote(entry_from, {Writer::Kind::ProgramStep, recording.steps.size(), 0});
  }

  // The program's step whose INT the real BIOS answered: each location the
  // call left changed, from the BIOS's step that last wrote it, or from the
  // CPU's entry where no step of the BIOS wrote it after. What the call
  // wrote and put back (a register pushed and popped) holds the value it
  // held before, so it keeps the writer it had before the call.
  std::vector<Derivation> call_derivations(const Step& step) {
    std::vector<Derivation> from;
    for (const auto& [key, before] : call_before) {
      const Location location{key.first, key.second};
      if (!changed(step, location)) {
        writers.wrote(location, before);
        continue;
      }
      const Writer writer = writers.of(location);
      if (writer.kind == Writer::Kind::BiosStep) {
        Input input;
        input.location = location;
        input.writer = writer;
        from.push_back({location, {input}, {}});
        continue;
      }
      const auto entry = std::ranges::find(entry_from, location, &Derivation::written);
      if (entry != entry_from.end()) {
        from.push_back(*entry);
      }
    }
    call_before.clear();
    entry_from.clear();
    return from;
  }

  void derive_step(Step& step) {
    const CodeInstruction& instruction = program.code[step.code];
    const bool real_call =
        step.interrupt && step.interrupt->number == VIDEO_INTERRUPT && recording.choice.real_bios;
    const DerivedStep derived{instruction.facts,  instruction.facts.operation,
                              instruction.access, instruction.bytes,
                              step.before,        step.after,
                              step.reads,         step.writes,
                              step.facts};
    if (real_call) {
      step.from = call_derivations(step);
    } else if (step.call) {
      step.from = model_call_derivations(derived, recording.calls[*step.call], writers);
    } else {
      step.from = step_derivations(derived, writers);
    }
    hold_derivations(step.from);
    writers.wrote(step.from, {Writer::Kind::ProgramStep, recording.steps.size(), 0});
  }

  // Whether the step left a location other than it found it.
  static bool changed(const Step& step, const Location& location) {
    switch (location.kind) {
    case Location::Kind::Register: {
      const auto part = static_cast<RegisterPart>(location.id);
      return part_value(step.before, part) != part_value(step.after, part);
    }
    case Location::Kind::Flag: {
      const auto flag = static_cast<Flag>(location.id);
      return flag_value(step.before.flags, flag) != flag_value(step.after.flags, flag);
    }
    case Location::Kind::Memory:
      break;
    }
    for (const MemoryWrite& write : step.writes) {
      if (location.id >= write.address && location.id - write.address < write.bytes.size()) {
        const std::size_t i = location.id - write.address;
        return write.bytes[i] != write.old_bytes[i];
      }
    }
    return false;
  }

  void hold_derivations(const std::vector<Derivation>& from) {
    // An empty list holds no heap block.
    auto block = [](std::size_t count, std::size_t size) {
      return count == 0 ? 0 : heap_block(count * size);
    };
    std::size_t bytes = block(from.size(), sizeof(Derivation));
    for (const Derivation& derivation : from) {
      bytes += block(derivation.value.size(), sizeof(Input)) +
               block(derivation.address.size(), sizeof(Input));
    }
    hold(bytes);
  }

  static StartLayout start_layout(const ProgramCode& program, const RunChoice& choice) {
    const std::uint32_t segment = std::uint32_t{choice.load_segment} << 4;
    return {segment + COM_IMAGE_START, segment + program.layout.image_end, segment};
  }

  // The BIOS's instruction at CS:IP, disassembled and placed in its
  // listing the first time it runs.
  std::size_t bios_code_at(const CpuState& cpu, std::span<const std::uint8_t> fetched) {
    const std::uint32_t address = linear(cpu.cs, cpu.ip);
    const auto known = bios_code_index.find(address);
    if (known != bios_code_index.end()) {
      return known->second;
    }
    BiosInstruction instruction;
    instruction.cs = cpu.cs;
    instruction.ip = cpu.ip;
    const Disassembly text =
        disassemble(std::vector<std::uint8_t>(fetched.begin(), fetched.end()), cpu.ip);
    if (text.length == 0) {
      error = "Capstone cannot disassemble the BIOS's code at " + std::to_string(address);
    }
    instruction.bytes.assign(fetched.begin(),
                             fetched.begin() + static_cast<std::ptrdiff_t>(text.length));
    instruction.mnemonic = text.mnemonic;
    instruction.text = text.text;
    instruction.facts = text.facts;
    instruction.access = text.access;
    if (recording.bios_listing) {
      instruction.source = recording.bios_listing->at(address);
    }
    bios_code_index.emplace(address, recording.bios_code.size());
    recording.bios_code.push_back(std::move(instruction));
    return recording.bios_code.size() - 1;
  }

  // The registers as the chosen processor shows them to the program.
  CpuState as_shown(CpuState state) const {
    state.flags = flags_as_pushed(recording.choice.processor, state.flags);
    return state;
  }

  // INT n and INT3 always interrupt; INTO only on overflow, which this
  // program never makes.
  static std::optional<std::uint8_t> interrupt_number(const CodeInstruction& instruction) {
    if (instruction.bytes.empty() || instruction.bytes[0] == INT_ON_OVERFLOW) {
      return std::nullopt;
    }
    return instruction.facts.kind.interrupt;
  }

  static InterruptEntry interrupt_entry(std::uint8_t number, const CpuState& state,
                                        const CodeInstruction& instruction,
                                        const PcMemory& memory) {
    InterruptEntry entry;
    entry.number = number;
    entry.vector = 4U * number;
    const std::uint16_t offset = memory.word(entry.vector);
    const std::uint16_t segment = memory.word(entry.vector + 2);
    if (offset != 0 || segment != 0) {
      entry.target = std::make_pair(segment, offset);
    }
    const auto next_ip = static_cast<std::uint16_t>(state.ip + instruction.bytes.size());
    const std::array<std::uint16_t, 3> words{state.flags, state.cs, next_ip};
    for (std::size_t i = 0; i < words.size(); ++i) {
      entry.frame[i] = {static_cast<std::uint16_t>(state.sp - 2 * (i + 1)), words[i]};
    }
    return entry;
  }

  const ProgramCode& program;
  Recording& recording;
  TeletypeScreen screen;
  bool open = false;
  CpuState raw_before{}; // as the emulated PC gave them, for the cycles
  bool bios_open = false;
  CpuState bios_raw_before{};
  std::size_t call_first = 0;
  std::map<std::uint32_t, std::size_t> bios_code_index; // by linear address
  // Each byte a call into the real BIOS wrote, with what stood there before.
  std::map<std::uint32_t, std::uint8_t> call_old;
  LastWriters writers;
  // The CPU's entry into the real BIOS, and every location the call wrote
  // with its writer before the call.
  std::vector<Derivation> entry_from;
  std::map<std::pair<Location::Kind, std::uint32_t>, Writer> call_before;
};

} // namespace

Recording record_run(const std::vector<std::uint8_t>& image, const ProgramCode& program,
                     const RunChoice& choice) {
  Recording recording;
  recording.choice = choice;
  recording.start_screen = screen_at_start(choice.start_row);
  Recorder recorder(program, recording);
  PcSetup setup;
  setup.load_segment = choice.load_segment;
  setup.processor = choice.processor;
  setup.careless_bios = choice.careless_bios;
  if (choice.real_bios && std::string(ALPHAMSG_BIOS_ROM).empty()) {
    throw TraceError("--bios real: the BIOS is not built in this build (tools/pc-bios found none "
                     "when it was configured: set BIOS8088_SOURCE and configure again)");
  }
  const BiosRom rom = choice.real_bios ? read_bios_rom(ALPHAMSG_BIOS_ROM) : BiosRom{};
  if (choice.real_bios) {
    if (!rom.fault.empty()) {
      throw TraceError("--bios real: the BIOS is not built (tools/pc-bios says why): " + rom.fault);
    }
    auto listing = std::make_shared<BiosListing>(
        ALPHAMSG_BIOS_LISTING, static_cast<std::uint32_t>(BIOS_END - rom.bytes.size()));
    if (!listing->fault.empty()) {
      throw TraceError("--bios real: " + listing->fault);
    }
    recording.bios_listing = std::move(listing);
    recording.bios_rom = rom.bytes;
    setup.real_bios = &rom;
    setup.bios_start_row = choice.start_row;
    setup.bios_start_column = choice.start_column;
  }
  setup.observer = &recorder;
  recording.run = run_image(image, program.layout, setup);
  if (!recorder.error.empty()) {
    throw TraceError(recorder.error);
  }
  if (!recording.run.fault.empty()) {
    throw TraceError("the image " + recording.run.fault + " (after " +
                     std::to_string(recording.run.instructions) + " instructions on the " +
                     processor_name(choice.processor) + ")");
  }
  if (recording.bios_steps.size() != recording.run.bios_instructions ||
      recording.bios_calls.size() != recording.run.bios_calls.size()) {
    throw TraceError("the recorder saw " + std::to_string(recording.bios_steps.size()) +
                     " BIOS instructions in " + std::to_string(recording.bios_calls.size()) +
                     " calls, the emulated PC ran " +
                     std::to_string(recording.run.bios_instructions) + " in " +
                     std::to_string(recording.run.bios_calls.size()));
  }
  if (recording.steps.size() != recording.run.instructions) {
    throw TraceError("the recorder saw " + std::to_string(recording.steps.size()) +
                     " instructions, the emulated PC ran " +
                     std::to_string(recording.run.instructions));
  }
  // The calls' rows, columns and screen come from the model teletype: on the
  // real BIOS they must be what it left in video memory and the CRTC.
  if (choice.real_bios && !recording.calls.empty()) {
    const ServiceRecord& last = recording.calls.back();
    const std::uint16_t cursor =
        static_cast<std::uint16_t>(last.cursor_row * TeletypeScreen::COLUMNS + last.cursor_column);
    if (text_rows(recording.run.video_memory) != recording.screen ||
        recording.run.cursor != cursor) {
      throw TraceError("the real BIOS's screen is not the one its calls are recorded to make");
    }
  }
  return recording;
}

std::vector<const BiosCallRecord*> bios_of_calls(const Recording& recording) {
  std::vector<const BiosCallRecord*> of_call(recording.calls.size(), nullptr);
  for (const BiosCallRecord& bios : recording.bios_calls) {
    if (bios.call < of_call.size()) {
      of_call[bios.call] = &bios;
    }
  }
  return of_call;
}
