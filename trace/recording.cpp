// SPDX-License-Identifier: MIT
#include "recording.h"

#include <algorithm>

#include "fixture/service_call.h"
#include "trace_error.h"

namespace {

constexpr std::uint8_t TELETYPE_OUTPUT = 0x0E;
constexpr std::uint8_t DOS_END_PROGRAM = 0x4C;

// How many words an instruction pushes or pops, by its kind. An INT pushes
// nothing here: the model BIOS and DOS answer it in place.
unsigned words_pushed(const std::string& mnemonic) {
  if (mnemonic == "push" || mnemonic == "pushf" || mnemonic == "call") {
    return 1;
  }
  return mnemonic == "lcall" ? 2 : 0;
}

unsigned words_popped(const std::string& mnemonic) {
  if (mnemonic == "pop" || mnemonic == "popf" || mnemonic == "ret") {
    return 1;
  }
  if (mnemonic == "retf" || mnemonic == "lret") {
    return 2;
  }
  return mnemonic == "iret" ? 3 : 0;
}

class Recorder final : public PcObserver {
public:
  Recorder(const ProgramCode& program, Recording& recording)
      : program(program), recording(recording),
        screen(recording.choice.start_row, recording.choice.start_column) {}

  void before_instruction(const CpuState& state, const PcMemory& memory) override {
    finish_step(state, memory);
    if (!error.empty()) {
      return;
    }
    if (recording.steps.empty()) {
      recording.initial = state;
    }
    try {
      Step step{program.instruction_at(state.ip), state, state, {}, {}, std::nullopt};
      const unsigned popped = words_popped(program.code[step.code].mnemonic);
      for (unsigned i = 0; i < popped; ++i) {
        const auto at = static_cast<std::uint16_t>(state.sp + 2 * i);
        step.popped.emplace_back(at, memory.word(linear(state.ss, at)));
      }
      recording.steps.push_back(std::move(step));
      open = true;
    } catch (const TraceError& fault) {
      error = fault.what();
    }
  }

  void at_interrupt(std::uint8_t number, const CpuState& state) override {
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
    if (number == VIDEO_INTERRUPT && function == TELETYPE_OUTPUT) {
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

  void stopped(const CpuState& state, const PcMemory& memory) override {
    finish_step(state, memory);
    recording.screen = screen.rows();
  }

  std::string error;

private:
  static std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return (std::uint32_t{segment} << 4) + offset;
  }

  // The step that ran last, now that its registers after it are known.
  void finish_step(const CpuState& after, const PcMemory& memory) {
    if (!open) {
      return;
    }
    open = false;
    Step& step = recording.steps.back();
    step.after = after;
    const unsigned pushed = words_pushed(program.code[step.code].mnemonic);
    for (unsigned i = 0; i < pushed; ++i) {
      const auto at = static_cast<std::uint16_t>(after.sp + 2 * i);
      step.pushed.emplace_back(at, memory.word(linear(after.ss, at)));
    }
  }

  const ProgramCode& program;
  Recording& recording;
  TeletypeScreen screen;
  bool open = false;
};

} // namespace

std::array<std::uint16_t, 14> register_values(const CpuState& s) {
  return {s.ax, s.bx, s.cx, s.dx, s.si, s.di, s.bp, s.sp, s.ip, s.cs, s.ds, s.es, s.ss, s.flags};
}

Recording record_run(const std::vector<std::uint8_t>& image, const ProgramCode& program,
                     const RunChoice& choice) {
  Recording recording;
  recording.choice = choice;
  Recorder recorder(program, recording);
  PcSetup setup;
  setup.load_segment = choice.load_segment;
  setup.processor = choice.processor;
  setup.careless_bios = choice.careless_bios;
  const BiosRom rom = choice.real_bios ? read_bios_rom(ALPHAMSG_BIOS_ROM) : BiosRom{};
  if (choice.real_bios) {
    if (!rom.fault.empty()) {
      throw TraceError("--bios real: the BIOS is not built (tools/pc-bios says why): " + rom.fault);
    }
    setup.real_bios = &rom;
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
  if (recording.steps.size() != recording.run.instructions) {
    throw TraceError("the recorder saw " + std::to_string(recording.steps.size()) +
                     " instructions, the emulated PC ran " +
                     std::to_string(recording.run.instructions));
  }
  return recording;
}
