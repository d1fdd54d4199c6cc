// SPDX-License-Identifier: MIT
#include "emulated_pc.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <unicorn/unicorn.h>

#include "bios_session.h"
#include "byte_count.h"
#include "cycles_8088.h"
#include "hex_text.h"

namespace {

constexpr std::uint32_t MEMORY_SIZE = 1 << 20;
// Far more than the program can need; a run that goes on is looping.
constexpr std::uint64_t INSTRUCTION_LIMIT = 100000;
// And for the real BIOS's, all its calls together.
constexpr std::uint64_t BIOS_INSTRUCTION_LIMIT = 20000000;
constexpr std::uint32_t INTERRUPT_FRAME = 6;
constexpr std::uint32_t LONGEST_INSTRUCTION = 15;
constexpr std::uint32_t DIRECTION_FLAG = 0x400;
constexpr std::uint8_t DOS_SHOW_TEXT = 0x09;
constexpr std::uint8_t DOS_END_PROGRAM = 0x4C;
constexpr std::uint8_t DOS1_END_PROGRAM = 0x00;
constexpr std::uint8_t DOS1_LAST_FUNCTION = 0x2E;
constexpr std::uint8_t DOS1_END_INTERRUPT = 0x20;

struct Emulation {
  const PcSetup& setup;
  std::uint32_t base;      // linear address of the program's segment
  std::uint32_t image_end; // linear
  std::uint32_t stack_bottom;
  std::uint32_t stack_top;
  std::vector<bool> written; // stack bytes the program has written
  std::mt19937 random;
  PcRun run;
  std::uint32_t lowest_sp;
  Instruction previous;              // the instruction that ran last, for the model
  std::unique_ptr<BiosSession> bios; // with the real BIOS
  // The instruction that ran last, for its cycles once its end is known.
  std::vector<std::uint8_t> last_bytes;
  CpuState last_state{};
  bool last_in_bios = false;

  void fail(const std::string& why) {
    if (run.fault.empty()) {
      run.fault = why;
    }
  }
};

// A failed emulator call would quietly remove a check, so each one is
// checked; the first failure is the run's fault.
bool succeeded(Emulation& e, uc_err err, const char* what) {
  if (err != UC_ERR_OK) {
    e.fail(std::string("the emulator cannot ") + what + ": " + uc_strerror(err));
    return false;
  }
  return true;
}

std::uint32_t reg(uc_engine* uc, int id) {
  std::uint32_t value = 0;
  uc_reg_read(uc, id, &value);
  return value;
}

void set_reg(Emulation& e, uc_engine* uc, int id, std::uint32_t value) {
  succeeded(e, uc_reg_write(uc, id, &value), "set a register");
}

void write_memory(Emulation& e, uc_engine* uc, std::uint32_t address, const void* bytes,
                  std::size_t length) {
  succeeded(e, uc_mem_write(uc, address, bytes, length), "write memory");
}

std::uint32_t stack_address(uc_engine* uc) {
  return (reg(uc, UC_X86_REG_SS) << 4) + (reg(uc, UC_X86_REG_ESP) & 0xFFFF);
}

void note_stack(Emulation& e, uc_engine* uc) {
  // Real mode addresses the stack through SP alone.
  e.lowest_sp = std::min(e.lowest_sp, reg(uc, UC_X86_REG_ESP) & 0xFFFF);
}

class UnicornMemory final : public PcMemory {
public:
  explicit UnicornMemory(uc_engine* uc) : uc(uc) {}
  std::uint8_t byte(std::uint32_t linear_address) const override {
    std::uint8_t value = 0;
    uc_mem_read(uc, linear_address, &value, sizeof value);
    return value;
  }
  std::uint16_t word(std::uint32_t linear_address) const override {
    std::uint16_t value = 0;
    uc_mem_read(uc, linear_address, &value, sizeof value);
    return value;
  }

private:
  uc_engine* uc;
};

CpuState cpu_state(uc_engine* uc) {
  auto word = [uc](int id) { return static_cast<std::uint16_t>(reg(uc, id)); };
  return {word(UC_X86_REG_AX), word(UC_X86_REG_BX),   word(UC_X86_REG_CX), word(UC_X86_REG_DX),
          word(UC_X86_REG_SI), word(UC_X86_REG_DI),   word(UC_X86_REG_BP), word(UC_X86_REG_SP),
          word(UC_X86_REG_IP), word(UC_X86_REG_CS),   word(UC_X86_REG_DS), word(UC_X86_REG_ES),
          word(UC_X86_REG_SS), word(UC_X86_REG_FLAGS)};
}

constexpr int WORD_REGISTERS[8] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                                   UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};

// What the modelled processor shows differently from the emulated 80386,
// put right after the instruction that showed it.
void adjust_for_processor(Emulation& e, uc_engine* uc) {
  const Processor processor = e.setup.processor;
  switch (e.previous.after) {
  case Adjustment::PushedFlags: {
    const std::uint32_t at = stack_address(uc);
    std::uint16_t flags = 0;
    if (succeeded(e, uc_mem_read(uc, at, &flags, sizeof flags), "read the pushed flags")) {
      flags = flags_as_pushed(processor, flags);
      write_memory(e, uc, at, &flags, sizeof flags);
    }
    break;
  }
  case Adjustment::PoppedFlags:
    set_reg(e, uc, UC_X86_REG_EFLAGS, flags_after_pop(processor, reg(uc, UC_X86_REG_EFLAGS)));
    break;
  case Adjustment::StoredMachineStatus: {
    const int id = WORD_REGISTERS[e.previous.machine_status_register];
    set_reg(e, uc, id,
            machine_status_as_stored(processor, static_cast<std::uint16_t>(reg(uc, id))));
    break;
  }
  case Adjustment::None:
    break;
  }
  e.previous = {};
}

// The cycles of the instruction that ran last, now that the state after it
// tells whether it jumped and how often it repeated.
void count_cycles(Emulation& e, const CpuState& after) {
  if (e.last_bytes.empty()) {
    return;
  }
  const std::optional<std::uint32_t> cycles = cycles_8088(e.last_bytes, e.last_state, after);
  if (!cycles) {
    ++e.run.uncounted;
  } else if (e.last_in_bios) {
    e.bios->add_cycles(*cycles);
  } else {
    e.run.cycles += *cycles;
  }
  e.last_bytes.clear();
}

void on_code(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* data) {
  auto& e = *static_cast<Emulation*>(data);
  if (e.bios && e.bios->setting_up()) {
    e.bios->count_setup_instruction(uc);
    return;
  }
  adjust_for_processor(e, uc);
  const CpuState state = cpu_state(uc);
  count_cycles(e, state);
  std::uint8_t bytes[LONGEST_INSTRUCTION] = {};
  const auto length = std::min<std::uint32_t>(size, sizeof bytes);
  const bool fetched = succeeded(e, uc_mem_read(uc, address, bytes, length), "read an instruction");
  const std::size_t calls_done = e.bios ? e.bios->costs.size() : 0;
  const bool in_bios = e.bios && e.bios->at_instruction(address, bytes[0]);
  if (in_bios) {
    e.fail(e.bios->port_fault);
    if (e.bios->instructions > BIOS_INSTRUCTION_LIMIT) {
      e.fail("has its BIOS calls go on past " + std::to_string(BIOS_INSTRUCTION_LIMIT) +
             " instructions");
    }
  } else {
    ++e.run.instructions;
    char at_ip[16];
    std::snprintf(at_ip, sizeof at_ip, "%04X:%04Xh", state.cs, state.ip);
    // Unicorn gives no length it could decode, 0xF1F1F1F1, for an opcode
    // the 80386 does not define: its bytes may well lie inside the image.
    if (size > LONGEST_INSTRUCTION) {
      e.fail(std::string("runs an undefined opcode at ") + at_ip);
    } else if (address < e.base + COM_IMAGE_START || address + size > e.image_end) {
      e.fail(std::string("executes outside the image at ") + at_ip);
    }
    if (e.run.instructions > INSTRUCTION_LIMIT) {
      e.fail("does not end");
    }
  }
  if (fetched) {
    e.previous = decode(e.setup.processor, {bytes, length});
    if (!e.previous.lacking.empty()) {
      e.fail(std::string(in_bios ? "has its BIOS run " : "runs ") + e.previous.lacking + " at " +
             hex(address) + ", which an " + processor_name(e.setup.processor) + " lacks");
    }
    e.last_bytes.assign(bytes, bytes + length);
    e.last_state = state;
    e.last_in_bios = in_bios;
  }
  if (!in_bios) {
    note_stack(e, uc);
  }
  if (!e.run.fault.empty()) {
    uc_emu_stop(uc);
    return;
  }
  PcObserver* observer = e.setup.observer;
  if (observer == nullptr) {
    return;
  }
  if (e.bios && e.bios->costs.size() > calls_done) {
    observer->bios_returned(e.bios->costs.back());
  }
  if (in_bios) {
    const BiosStep step{e.bios->current_call(), static_cast<int>(e.bios->depth_now()),
                        e.bios->instructions_in_call() - 1, e.bios->pushed_bytes(),
                        std::span<const std::uint8_t>(bytes, length)};
    observer->before_bios_instruction(step, state, UnicornMemory(uc));
  } else {
    observer->before_instruction(state, UnicornMemory(uc));
  }
  const std::string stop = observer->stop_reason();
  if (!stop.empty()) {
    e.fail(stop);
    uc_emu_stop(uc);
  }
}

bool in_stack(const Emulation& e, std::uint64_t address, int size) {
  return address >= e.base + e.stack_bottom && address + size <= e.base + e.stack_top;
}

bool in_image(const Emulation& e, std::uint64_t address, int size) {
  return address >= e.base + COM_IMAGE_START && address + size <= e.image_end;
}

// What the BIOS leaves on the caller's stack below its SP is the BIOS's:
// the program reading it again is a fault.
void forget_stack(Emulation& e, std::uint64_t address, int size) {
  for (std::uint64_t at = address; at < address + size; ++at) {
    if (in_stack(e, at, 1)) {
      e.written[at - e.base - e.stack_bottom] = false;
    }
  }
}

// The observer hears of every read and write the instructions make, the
// real BIOS's too (after it has heard of the BIOS instruction making them).
void tell_access(Emulation& e, uc_engine* uc, MemoryAccess kind, std::uint64_t address,
                 std::uint32_t size) {
  if (e.setup.observer != nullptr) {
    e.setup.observer->memory_access(kind, static_cast<std::uint32_t>(address), size,
                                    UnicornMemory(uc));
  }
}

void on_write(uc_engine* uc, uc_mem_type, std::uint64_t address, int size, std::int64_t,
              void* data) {
  auto& e = *static_cast<Emulation*>(data);
  if (e.bios && e.bios->setting_up()) {
    return;
  }
  if (e.bios && e.bios->inside()) {
    tell_access(e, uc, MemoryAccess::Write, address, static_cast<std::uint32_t>(size));
    e.fail(e.bios->check_write(address, size));
    forget_stack(e, address, size);
    return;
  }
  tell_access(e, uc, MemoryAccess::Write, address, static_cast<std::uint32_t>(size));
  if (!in_stack(e, address, size)) {
    e.fail("writes " + byte_count(size) + " at " + hex(address) + ", outside its own stack");
    return;
  }
  for (int i = 0; i < size; ++i) {
    e.written[address + i - e.base - e.stack_bottom] = true;
  }
}

void on_read(uc_engine* uc, uc_mem_type, std::uint64_t address, int size, std::int64_t,
             void* data) {
  auto& e = *static_cast<Emulation*>(data);
  if (e.bios && e.bios->setting_up()) {
    return;
  }
  if (e.bios && e.bios->inside()) {
    tell_access(e, uc, MemoryAccess::Read, address, static_cast<std::uint32_t>(size));
    e.fail(e.bios->check_read(address, size));
    return;
  }
  tell_access(e, uc, MemoryAccess::Read, address, static_cast<std::uint32_t>(size));
  if (in_image(e, address, size)) {
    return;
  }
  bool known = in_stack(e, address, size);
  for (int i = 0; known && i < size; ++i) {
    known = e.written[address + i - e.base - e.stack_bottom];
  }
  if (!known) {
    e.fail("reads " + byte_count(size) + " at " + hex(address) +
           " that are neither the image nor written by it");
  }
}

void scramble_registers(Emulation& e, uc_engine* uc) {
  for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                 UC_X86_REG_EDI, UC_X86_REG_EBP}) {
    set_reg(e, uc, id, static_cast<std::uint32_t>(e.random()));
  }
  const std::uint32_t sp = reg(uc, UC_X86_REG_ESP) & 0xFFFF;
  set_reg(e, uc, UC_X86_REG_ESP, (static_cast<std::uint32_t>(e.random()) & 0xFFFF0000) | sp);
  // The arithmetic flags, trap and interrupt left alone, and the direction
  // flag set about half the time.
  set_reg(e, uc, UC_X86_REG_EFLAGS, (static_cast<std::uint32_t>(e.random()) & 0xCD5) | 0x202);
}

void scribble_below_sp(Emulation& e, uc_engine* uc) {
  // What a BIOS and the hardware interrupts it lets in push on the caller's
  // stack: below SP, never above it.
  const std::uint32_t sp = reg(uc, UC_X86_REG_ESP) & 0xFFFF;
  std::uint8_t junk[CARELESS_BIOS_STACK];
  for (auto& byte : junk) {
    byte = static_cast<std::uint8_t>(e.random());
  }
  const std::uint32_t length = std::min<std::uint32_t>(sp, sizeof junk);
  tell_access(e, uc, MemoryAccess::Write, e.base + sp - length, length);
  write_memory(e, uc, e.base + sp - length, junk + sizeof junk - length, length);
  // What the program had written there is gone: reading it again is a fault.
  forget_stack(e, e.base + sp - length, static_cast<int>(length));
}

// DOS function 09h: the text at DS:DX up to a dollar sign, which must lie in
// the image.
void show_dos_text(Emulation& e, uc_engine* uc) {
  std::uint32_t at = (reg(uc, UC_X86_REG_DS) << 4) + (reg(uc, UC_X86_REG_DX) & 0xFFFF);
  for (;; ++at) {
    std::uint8_t c = 0;
    if (!in_image(e, at, 1)) {
      e.fail("hands DOS function 09h a text that runs past the image");
      return;
    }
    if (!succeeded(e, uc_mem_read(uc, at, &c, 1), "read a DOS text")) {
      return;
    }
    if (c == '$') {
      return;
    }
    e.run.dos_output += static_cast<char>(c);
  }
}

bool ends_program(DosVersion dos, std::uint32_t number, std::uint16_t ax) {
  if (dos == DosVersion::Dos1) {
    return number == DOS1_END_INTERRUPT || (number == DOS_INTERRUPT && ax >> 8 == DOS1_END_PROGRAM);
  }
  return number == DOS_INTERRUPT && ax >> 8 == DOS_END_PROGRAM;
}

// What the CPU's INT does on the real BIOS, which the session does for it:
// reads the vector and pushes FLAGS, CS and IP.
void tell_interrupt_entry(Emulation& e, uc_engine* uc, std::uint32_t number) {
  tell_access(e, uc, MemoryAccess::Read, std::uint64_t{4} * number, 4);
  const std::uint32_t sp = stack_address(uc);
  for (std::uint32_t word = 1; word <= 3; ++word) {
    tell_access(e, uc, MemoryAccess::Write, sp - 2 * word, 2);
  }
}

void on_interrupt(uc_engine* uc, std::uint32_t number, void* data) {
  auto& e = *static_cast<Emulation*>(data);
  if (e.bios && e.bios->setting_up()) {
    e.bios->interrupt_in_setup(uc, number);
    return;
  }
  if (e.bios && e.bios->inside()) {
    tell_interrupt_entry(e, uc, number);
    // An interrupt the BIOS makes inside the program's call.
    e.fail(e.bios->enter(uc, static_cast<std::uint8_t>(number), 0));
    if (!e.run.fault.empty()) {
      uc_emu_stop(uc);
    }
    return;
  }
  note_stack(e, uc);
  // The code is compiled for a clear direction flag, and a BIOS may rely on
  // it too.
  if ((reg(uc, UC_X86_REG_EFLAGS) & DIRECTION_FLAG) != 0) {
    e.fail("calls interrupt " + hex(number) + " with the direction flag set");
  }
  const auto ax = static_cast<std::uint16_t>(reg(uc, UC_X86_REG_AX));
  const auto bx = static_cast<std::uint16_t>(reg(uc, UC_X86_REG_BX));
  e.run.calls.push_back({static_cast<std::uint8_t>(number), ax, bx});
  if (e.setup.observer != nullptr) {
    e.setup.observer->at_interrupt(static_cast<std::uint8_t>(number), cpu_state(uc));
  }
  if (number == VIDEO_INTERRUPT) {
    if (e.bios) {
      const std::uint32_t sp = stack_address(uc);
      tell_interrupt_entry(e, uc, number);
      e.fail(e.bios->enter(uc, VIDEO_INTERRUPT, e.run.calls.size() - 1));
      forget_stack(e, sp - INTERRUPT_FRAME, INTERRUPT_FRAME);
      if (!e.run.fault.empty()) {
        uc_emu_stop(uc);
      }
    } else if (e.setup.careless_bios) {
      scramble_registers(e, uc);
      scribble_below_sp(e, uc);
    }
    return;
  }
  if (number == DOS_INTERRUPT && ax >> 8 == DOS_SHOW_TEXT) {
    show_dos_text(e, uc);
    return;
  }
  if (e.setup.dos == DosVersion::Dos1 && number == DOS_INTERRUPT && ax >> 8 > DOS1_LAST_FUNCTION) {
    set_reg(e, uc, UC_X86_REG_AX, ax & 0xFF00U);
    return;
  }
  if (ends_program(e.setup.dos, number, ax)) {
    e.run.ended = true;
  } else {
    e.fail("calls interrupt " + hex(number) + " with AX=" + hex(ax) + ", which it should not");
  }
  uc_emu_stop(uc);
}

std::vector<std::uint8_t> memory_as_dos_leaves_it(Emulation& e,
                                                  const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> memory(MEMORY_SIZE, 0);
  if (e.setup.junk_start) {
    for (auto& byte : memory) {
      byte = static_cast<std::uint8_t>(e.random());
    }
  }
  // The PSP: INT 20h at offset 0, the end of the program's memory at 2,
  // an empty command tail at 80h.
  std::uint8_t* psp = memory.data() + e.base;
  std::fill(psp, psp + COM_IMAGE_START, 0);
  psp[0] = 0xCD;
  psp[1] = 0x20;
  psp[2] = 0x00;
  psp[3] = 0xA0;
  psp[0x81] = 0x0D;
  std::copy(image.begin(), image.end(), psp + COM_IMAGE_START);
  // DOS pushes a zero word, so that a RET would reach the INT 20h.
  psp[0xFFFE] = 0;
  psp[0xFFFF] = 0;
  return memory;
}

void set_start_registers(Emulation& e, uc_engine* uc) {
  const std::uint32_t segment = e.setup.load_segment;
  for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
    set_reg(e, uc, id, segment);
  }
  const bool junk = e.setup.junk_start;
  auto value = [&](std::uint32_t tidy) {
    return junk ? static_cast<std::uint32_t>(e.random()) : tidy;
  };
  for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                 UC_X86_REG_EDI, UC_X86_REG_EBP}) {
    set_reg(e, uc, id, value(0));
  }
  set_reg(e, uc, UC_X86_REG_FS, value(segment) & 0xFFFF);
  set_reg(e, uc, UC_X86_REG_GS, value(segment) & 0xFFFF);
  // DOS sets SP, but not ESP's upper half; nor the direction flag.
  set_reg(e, uc, UC_X86_REG_ESP, (value(0) & 0xFFFF0000) | 0xFFFE);
  set_reg(e, uc, UC_X86_REG_EFLAGS, junk ? 0x0002 | 0x0400 | 0x08D5 : 0x0202);
}

void emulate(Emulation& e, uc_engine* uc, const std::vector<std::uint8_t>& image) {
  if (!succeeded(e, uc_mem_map(uc, 0, MEMORY_SIZE, UC_PROT_ALL), "map memory")) {
    return;
  }
  const std::vector<std::uint8_t> memory = memory_as_dos_leaves_it(e, image);
  write_memory(e, uc, 0, memory.data(), memory.size());

  // The hooks come before any code runs, the real BIOS's setup too: code
  // translated without them would run without them later, and flushing it
  // makes unicorn 2.0.1 clear its whole 1 GiB code buffer, every page of
  // which then stays resident.
  uc_hook hook = 0;
  if (!succeeded(e,
                 uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &e, 1, 0),
                 "follow the code") ||
      !succeeded(
          e, uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_write), &e, 1, 0),
          "follow writes") ||
      !succeeded(
          e, uc_hook_add(uc, &hook, UC_HOOK_MEM_READ, reinterpret_cast<void*>(on_read), &e, 1, 0),
          "follow reads") ||
      !succeeded(
          e, uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &e, 1, 0),
          "catch interrupts") ||
      !e.run.fault.empty()) {
    return;
  }
  if (e.bios) {
    e.fail(e.bios->prepare(uc));
    e.bios->set_stack(e.base + e.stack_bottom, e.base + e.stack_top);
    if (!e.run.fault.empty()) {
      return;
    }
  }
  set_start_registers(e, uc);

  const uc_err err = uc_emu_start(uc, e.base + COM_IMAGE_START, 0, 0, 0);
  if (err != UC_ERR_OK) {
    e.fail(std::string("the emulated CPU stops: ") + uc_strerror(err) + " at " +
           hex(reg(uc, UC_X86_REG_EIP)));
  }
  count_cycles(e, cpu_state(uc));
  if (e.bios) {
    e.fail(e.bios->port_fault);
    e.run.bios_instructions = e.bios->instructions;
    e.run.bios_cycles = e.bios->cycles;
    e.run.bios_peak_stack_bytes = e.bios->peak_stack_bytes;
    e.run.bios_calls = e.bios->costs;
    e.run.cursor = e.bios->cga.cursor();
    e.run.video_memory.resize(Cga::MEMORY_SIZE);
    succeeded(e, uc_mem_read(uc, Cga::MEMORY, e.run.video_memory.data(), Cga::MEMORY_SIZE),
              "read video memory");
  }
  if (e.setup.observer != nullptr) {
    e.setup.observer->stopped(cpu_state(uc), UnicornMemory(uc));
  }
  std::vector<std::uint8_t> image_after(image.size());
  e.run.image_unchanged =
      succeeded(e,
                uc_mem_read(uc, e.base + COM_IMAGE_START, image_after.data(), image_after.size()),
                "read the image back") &&
      image_after == image;
}

} // namespace

PcRun run_image(const std::vector<std::uint8_t>& image, const ImageLayout& layout,
                const PcSetup& setup) {
  Emulation e{setup,
              std::uint32_t{setup.load_segment} << 4,
              (std::uint32_t{setup.load_segment} << 4) + layout.image_end,
              layout.stack_bottom,
              layout.stack_top,
              std::vector<bool>(layout.stack_top - layout.stack_bottom, false),
              std::mt19937(setup.junk_seed),
              {},
              0xFFFF,
              {},
              nullptr,
              {},
              {},
              false};
  if (layout.image_end != COM_IMAGE_START + image.size()) {
    e.run.fault = "the layout does not match the image";
    return e.run;
  }
  if (setup.real_bios != nullptr) {
    if (setup.careless_bios) {
      e.run.fault = "has a careless BIOS and a real one at once";
      return e.run;
    }
    if (!setup.real_bios->fault.empty()) {
      e.run.fault = "has no real BIOS: " + setup.real_bios->fault;
      return e.run;
    }
    e.bios = std::make_unique<BiosSession>(*setup.real_bios, setup.processor, setup.bios_start_row,
                                           setup.bios_start_column);
  }

  uc_engine* uc = nullptr;
  if (!succeeded(e, uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "start")) {
    return e.run;
  }
  emulate(e, uc, image);
  if (!e.run.ended) {
    e.fail(setup.dos == DosVersion::Dos1 ? "does not end through DOS 1's INT 20h or function 00h"
                                         : "does not end through DOS function 4Ch");
  }
  e.run.peak_stack_bytes = e.lowest_sp > layout.stack_top ? 0 : layout.stack_top - e.lowest_sp;
  uc_close(uc);
  return e.run;
}

std::vector<std::uint8_t> read_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
