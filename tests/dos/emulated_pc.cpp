#include "emulated_pc.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <unicorn/unicorn.h>

namespace {

constexpr std::uint32_t MEMORY_SIZE = 1 << 20;
constexpr std::uint32_t PSP_SIZE = 0x100;
// Far more than the program can need; a run that goes on is looping.
constexpr std::uint64_t INSTRUCTION_LIMIT = 100000;

struct Emulation {
  const PcSetup& setup;
  std::uint32_t base;      // linear address of the program's segment
  std::uint32_t image_end; // linear
  std::uint32_t stack_bottom;
  std::uint32_t stack_top;
  std::vector<bool> written; // stack bytes the program has written
  std::mt19937 random;
  PcRun run;
  std::uint32_t lowest_esp;

  void fail(const std::string& why) {
    if (run.fault.empty()) {
      run.fault = why;
    }
  }
};

std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex << std::uppercase << value << "h";
  return out.str();
}

std::uint32_t reg(uc_engine* uc, int id) {
  std::uint32_t value = 0;
  uc_reg_read(uc, id, &value);
  return value;
}

void set_reg(uc_engine* uc, int id, std::uint32_t value) {
  uc_reg_write(uc, id, &value);
}

void note_stack(Emulation& e, uc_engine* uc) {
  const std::uint32_t esp = reg(uc, UC_X86_REG_ESP);
  if (esp < e.lowest_esp) {
    e.lowest_esp = esp;
  }
}

void on_code(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* data) {
  auto& e = *static_cast<Emulation*>(data);
  ++e.run.instructions;
  if (address < e.base + 0x100 || address + size > e.image_end) {
    e.fail("executes outside the image at " + hex(address));
  }
  if (e.run.instructions > INSTRUCTION_LIMIT) {
    e.fail("does not end");
  }
  note_stack(e, uc);
  if (!e.run.fault.empty()) {
    uc_emu_stop(uc);
  }
}

bool in_stack(const Emulation& e, std::uint64_t address, int size) {
  return address >= e.base + e.stack_bottom && address + size <= e.base + e.stack_top;
}

void on_write(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t, void* data) {
  auto& e = *static_cast<Emulation*>(data);
  if (!in_stack(e, address, size)) {
    e.fail("writes " + std::to_string(size) + " bytes at " + hex(address) +
           ", outside its own stack");
    return;
  }
  for (int i = 0; i < size; ++i) {
    e.written[address + i - e.base - e.stack_bottom] = true;
  }
}

void on_read(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t, void* data) {
  auto& e = *static_cast<Emulation*>(data);
  if (address >= e.base + 0x100 && address + size <= e.image_end) {
    return;
  }
  bool known = in_stack(e, address, size);
  for (int i = 0; known && i < size; ++i) {
    known = e.written[address + i - e.base - e.stack_bottom];
  }
  if (!known) {
    e.fail("reads " + std::to_string(size) + " bytes at " + hex(address) +
           " that are neither the image nor written by it");
  }
}

void scramble_registers(Emulation& e, uc_engine* uc) {
  for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                 UC_X86_REG_EDI, UC_X86_REG_EBP}) {
    set_reg(uc, id, static_cast<std::uint32_t>(e.random()));
  }
  // Every flag but the direction flag, which a BIOS keeps.
  const std::uint32_t df = reg(uc, UC_X86_REG_EFLAGS) & 0x400;
  set_reg(uc, UC_X86_REG_EFLAGS, (static_cast<std::uint32_t>(e.random()) & 0x8D5) | 0x2 | df);
}

void scribble_below_sp(Emulation& e, uc_engine* uc) {
  // What a BIOS and the hardware interrupts it lets in push on the caller's
  // stack: up to 80 bytes below SP, never above it.
  const std::uint32_t sp = reg(uc, UC_X86_REG_ESP) & 0xFFFF;
  std::uint8_t junk[80];
  for (auto& byte : junk) {
    byte = static_cast<std::uint8_t>(e.random());
  }
  const std::uint32_t length = sp < sizeof junk ? sp : sizeof junk;
  uc_mem_write(uc, e.base + sp - length, junk + sizeof junk - length, length);
}

void on_interrupt(uc_engine* uc, std::uint32_t number, void* data) {
  auto& e = *static_cast<Emulation*>(data);
  note_stack(e, uc);
  // The code is compiled for a clear direction flag; the entry sees to it.
  if ((reg(uc, UC_X86_REG_EFLAGS) & 0x400) != 0) {
    e.fail("calls interrupt " + hex(number) + " with the direction flag set");
  }
  const auto ax = static_cast<std::uint16_t>(reg(uc, UC_X86_REG_AX));
  const auto bx = static_cast<std::uint16_t>(reg(uc, UC_X86_REG_BX));
  if (number == VIDEO_INTERRUPT) {
    e.run.calls.push_back({VIDEO_INTERRUPT, ax, bx});
    if (e.setup.careless_bios) {
      scramble_registers(e, uc);
      scribble_below_sp(e, uc);
    }
    return;
  }
  e.run.calls.push_back({static_cast<std::uint8_t>(number), ax, bx});
  if (number == DOS_INTERRUPT && ax >> 8 == 0x4C) {
    e.run.ended = true;
  } else {
    e.fail("calls interrupt " + hex(number) + " with AX=" + hex(ax) + ", which it should not");
  }
  uc_emu_stop(uc);
}

void lay_out_memory(Emulation& e, uc_engine* uc, const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> memory(MEMORY_SIZE, 0);
  if (e.setup.junk_start) {
    for (auto& byte : memory) {
      byte = static_cast<std::uint8_t>(e.random());
    }
  }
  // The PSP: INT 20h at offset 0, the end of the program's memory at 2,
  // an empty command tail at 80h.
  std::uint8_t* psp = memory.data() + e.base;
  std::fill(psp, psp + PSP_SIZE, 0);
  psp[0] = 0xCD;
  psp[1] = 0x20;
  psp[2] = 0x00;
  psp[3] = 0xA0;
  psp[0x81] = 0x0D;
  std::copy(image.begin(), image.end(), psp + PSP_SIZE);
  // DOS pushes a zero word, so that a RET would reach the INT 20h.
  psp[0xFFFE] = 0;
  psp[0xFFFF] = 0;
  uc_mem_write(uc, 0, memory.data(), memory.size());
}

void set_start_registers(Emulation& e, uc_engine* uc) {
  const std::uint32_t segment = e.setup.load_segment;
  for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
    set_reg(uc, id, segment);
  }
  const bool junk = e.setup.junk_start;
  auto value = [&](std::uint32_t tidy) {
    return junk ? static_cast<std::uint32_t>(e.random()) : tidy;
  };
  for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                 UC_X86_REG_EDI, UC_X86_REG_EBP}) {
    set_reg(uc, id, value(0));
  }
  set_reg(uc, UC_X86_REG_FS, value(segment) & 0xFFFF);
  set_reg(uc, UC_X86_REG_GS, value(segment) & 0xFFFF);
  // DOS sets SP, but not ESP's upper half; nor the direction flag.
  set_reg(uc, UC_X86_REG_ESP, (value(0) & 0xFFFF0000) | 0xFFFE);
  set_reg(uc, UC_X86_REG_EFLAGS, junk ? 0x0002 | 0x0400 | 0x08D5 : 0x0202);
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
              0xFFFFFFFF};
  if (layout.image_end != 0x100 + image.size()) {
    e.run.fault = "the layout does not match the image";
    return e.run;
  }

  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
    e.run.fault = "cannot open the emulator";
    return e.run;
  }
  uc_mem_map(uc, 0, MEMORY_SIZE, UC_PROT_ALL);
  lay_out_memory(e, uc, image);
  set_start_registers(e, uc);

  uc_hook hooks[4];
  uc_hook_add(uc, &hooks[0], UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &e, 1, 0);
  uc_hook_add(uc, &hooks[1], UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_write), &e, 1, 0);
  uc_hook_add(uc, &hooks[2], UC_HOOK_MEM_READ, reinterpret_cast<void*>(on_read), &e, 1, 0);
  uc_hook_add(uc, &hooks[3], UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &e, 1, 0);

  const uc_err err = uc_emu_start(uc, e.base + 0x100, 0, 0, 0);
  if (err != UC_ERR_OK) {
    e.fail(std::string("the emulated CPU stops: ") + uc_strerror(err) + " at " +
           hex(reg(uc, UC_X86_REG_EIP)));
  }
  if (!e.run.ended) {
    e.fail("does not end through DOS function 4Ch");
  }
  e.run.peak_stack_bytes = e.lowest_esp > layout.stack_top ? 0 : layout.stack_top - e.lowest_esp;
  uc_close(uc);
  return e.run;
}

std::vector<std::uint8_t> read_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
