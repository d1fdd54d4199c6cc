// SPDX-License-Identifier: MIT
#include "bios_session.h"

#include <algorithm>
#include <unicorn/unicorn.h>

#include "byte_count.h"
#include "hex_text.h"
#include "screen_at_start.h"

namespace {

constexpr std::uint32_t DATA_AREA = 0x400;
constexpr std::uint32_t DATA_AREA_END = 0x500;
constexpr std::uint32_t EQUIPMENT = 0x410;
// Bits 4-5 of the equipment word: 10b, an 80x25 colour card.
constexpr std::uint8_t EQUIPMENT_COLOUR_80 = 0x20;
constexpr std::uint8_t VIDEO_PARAMETERS_VECTOR = 0x1D;
constexpr std::uint16_t SET_MODE_80X25_COLOUR = 0x0003;
constexpr std::uint16_t SET_CURSOR = 0x0200;
constexpr std::uint8_t GREY_ON_BLACK = 0x07;
// Where the BIOS's INT 10h 00h returns to before the program starts, and
// the stack it runs on then: POST's, at 0030:0100.
constexpr std::uint32_t PREPARE_RETURN = 0x500;
constexpr std::uint16_t PREPARE_STACK_SEGMENT = 0x30;
constexpr std::uint16_t PREPARE_STACK_TOP = 0x100;
constexpr std::uint64_t PREPARE_LIMIT = 1000000;
constexpr std::uint16_t INTERRUPT_FLAG = 0x200;
constexpr std::uint16_t TRAP_FLAG = 0x100;
constexpr std::uint8_t IRET = 0xCF;
constexpr std::uint8_t VIDEO_INTERRUPT_NUMBER = 0x10;

std::uint16_t reg16(uc_engine* uc, int id) {
  std::uint32_t value = 0;
  uc_reg_read(uc, id, &value);
  return static_cast<std::uint16_t>(value);
}

bool set16(uc_engine* uc, int id, std::uint32_t value) {
  return uc_reg_write(uc, id, &value) == UC_ERR_OK;
}

bool within(std::uint64_t address, int size, std::uint32_t from, std::uint32_t to) {
  return address >= from && address + static_cast<std::uint64_t>(size) <= to;
}

void on_out(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value, void* data) {
  auto& bios = *static_cast<BiosSession*>(data);
  if (!bios.inside() && bios.port_fault.empty()) {
    bios.port_fault = "writes port " + hex(port) + " itself";
  } else if ((size != 1 || !bios.cga.write(static_cast<std::uint16_t>(port),
                                           static_cast<std::uint8_t>(value))) &&
             bios.port_fault.empty()) {
    bios.port_fault = "has its BIOS write " + byte_count(size) + " to port " + hex(port) +
                      ", which the emulated PC does not have";
  }
  if (!bios.port_fault.empty()) {
    uc_emu_stop(uc);
  }
}

std::uint32_t on_in(uc_engine* uc, std::uint32_t port, int size, void* data) {
  auto& bios = *static_cast<BiosSession*>(data);
  std::optional<std::uint8_t> value;
  if (!bios.inside()) {
    if (bios.port_fault.empty()) {
      bios.port_fault = "reads port " + hex(port) + " itself";
    }
  } else if (size == 1) {
    value = bios.cga.read(static_cast<std::uint16_t>(port));
  }
  if (!value && bios.port_fault.empty()) {
    bios.port_fault = "has its BIOS read " + byte_count(size) + " from port " + hex(port) +
                      ", which the emulated PC does not have";
  }
  if (!bios.port_fault.empty()) {
    uc_emu_stop(uc);
  }
  return value.value_or(0xFF);
}

} // namespace

std::string BiosSession::prepare(uc_engine* uc) {
  const auto start = static_cast<std::uint32_t>(BIOS_END - rom.bytes.size());
  auto vector = [](std::uint16_t offset) {
    return std::uint32_t{offset} | std::uint32_t{BIOS_SEGMENT} << 16;
  };
  const std::uint32_t video = vector(BIOS_VIDEO_ENTRY);
  const std::uint32_t parameters = vector(BIOS_VIDEO_PARAMETERS);
  const std::uint16_t equipment = EQUIPMENT_COLOUR_80;
  if (uc_mem_write(uc, start, rom.bytes.data(), rom.bytes.size()) != UC_ERR_OK ||
      uc_mem_write(uc, std::uint64_t{4} * VIDEO_INTERRUPT_NUMBER, &video, sizeof video) !=
          UC_ERR_OK ||
      uc_mem_write(uc, std::uint64_t{4} * VIDEO_PARAMETERS_VECTOR, &parameters,
                   sizeof parameters) != UC_ERR_OK ||
      uc_mem_write(uc, EQUIPMENT, &equipment, sizeof equipment) != UC_ERR_OK) {
    return "cannot load the BIOS ROM into the emulated PC";
  }
  uc_hook hook = 0;
  if (uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), this, 1, 0,
                  UC_X86_INS_OUT) != UC_ERR_OK ||
      uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), this, 1, 0,
                  UC_X86_INS_IN) != UC_ERR_OK) {
    return "cannot follow the emulated PC's ports";
  }

  std::string fault = call(uc, SET_MODE_80X25_COLOUR, 0, 0);
  if (fault.empty() && (start_row != 0 || start_column != 0)) {
    fault = show_earlier_lines(uc);
    if (fault.empty()) {
      fault = call(uc, SET_CURSOR, 0, static_cast<std::uint16_t>(start_row << 8 | start_column));
    }
  }
  return fault;
}

// Into the page the mode set has cleared, as DOS's own teletype calls
// would have left them: each character in grey on black.
std::string BiosSession::show_earlier_lines(uc_engine* uc) {
  std::vector<std::uint8_t> page;
  for (const std::string& row : screen_at_start(start_row)) {
    for (const char c : row) {
      page.push_back(static_cast<std::uint8_t>(c));
      page.push_back(GREY_ON_BLACK);
    }
  }
  if (uc_mem_write(uc, Cga::MEMORY, page.data(), page.size()) != UC_ERR_OK) {
    return "cannot write the earlier lines into the emulated PC's video memory";
  }
  return "";
}

// Called as the INT instruction would: flags, then the return address.
std::string BiosSession::call(uc_engine* uc, std::uint16_t ax, std::uint16_t bx, std::uint16_t dx) {
  if (!set16(uc, UC_X86_REG_SS, PREPARE_STACK_SEGMENT) ||
      !set16(uc, UC_X86_REG_ESP, PREPARE_STACK_TOP) || !set16(uc, UC_X86_REG_EAX, ax) ||
      !set16(uc, UC_X86_REG_EBX, bx) || !set16(uc, UC_X86_REG_EDX, dx) ||
      !set16(uc, UC_X86_REG_EFLAGS, 0x2) || !set16(uc, UC_X86_REG_CS, BIOS_SEGMENT)) {
    return "cannot set the registers for the BIOS's INT 10h";
  }
  push_frame(uc, 0x2, PREPARE_RETURN >> 4, PREPARE_RETURN & 0xF);
  depth = 1;
  setup_instructions = 0;
  // No count for unicorn: the next run, without one, would have it flush
  // all its translated code (see emulated_pc.cpp). The hooks count.
  const uc_err err =
      uc_emu_start(uc, (std::uint32_t{BIOS_SEGMENT} << 4) + BIOS_VIDEO_ENTRY, PREPARE_RETURN, 0, 0);
  setup_instructions.reset();
  depth = 0;
  if (!setup_fault.empty()) {
    return "before the program starts, " + setup_fault;
  }
  const std::uint32_t at =
      (std::uint32_t{reg16(uc, UC_X86_REG_CS)} << 4) + reg16(uc, UC_X86_REG_IP);
  if (!port_fault.empty()) {
    return "before the program starts, " + port_fault;
  }
  if (err != UC_ERR_OK || at != PREPARE_RETURN) {
    return "the BIOS's INT 10h function " + hex(ax >> 8) + " does not return: " + uc_strerror(err) +
           " at " + hex(at);
  }
  return "";
}

void BiosSession::count_setup_instruction(uc_engine* uc) {
  if (++*setup_instructions > PREPARE_LIMIT && setup_fault.empty()) {
    setup_fault = "the BIOS's INT 10h runs past " + std::to_string(PREPARE_LIMIT) +
                  " instructions without returning";
    uc_emu_stop(uc);
  }
}

void BiosSession::interrupt_in_setup(uc_engine* uc, std::uint32_t number) {
  if (setup_fault.empty()) {
    setup_fault = "the BIOS's INT 10h calls interrupt " + hex(number);
  }
  uc_emu_stop(uc);
}

void BiosSession::push_frame(uc_engine* uc, std::uint16_t flags, std::uint16_t cs,
                             std::uint16_t ip) {
  const std::uint16_t ss = reg16(uc, UC_X86_REG_SS);
  auto sp = reg16(uc, UC_X86_REG_SP);
  for (const std::uint16_t word : {flags, cs, ip}) {
    sp = static_cast<std::uint16_t>(sp - 2);
    const std::uint32_t at = (std::uint32_t{ss} << 4) + sp;
    uc_mem_write(uc, at, &word, sizeof word);
  }
  set16(uc, UC_X86_REG_ESP, sp);
}

std::string BiosSession::enter(uc_engine* uc, std::uint8_t number, std::size_t call) {
  if (number != VIDEO_INTERRUPT_NUMBER) {
    return "has its BIOS call interrupt " + hex(number) + ", which the emulated PC does not have";
  }
  const std::uint16_t ss = reg16(uc, UC_X86_REG_SS);
  const std::uint16_t sp = reg16(uc, UC_X86_REG_SP);
  const std::uint32_t sp_linear = (std::uint32_t{ss} << 4) + sp;
  if (depth == 0) {
    current = {};
    current.call = call;
    caller_sp = sp_linear;
    lowest = sp_linear;
  }
  if (sp_linear < stack_bottom + 6) {
    return "runs out of stack for an INT inside the BIOS at SP=" + hex(sp);
  }
  std::uint32_t target = 0;
  uc_mem_read(uc, std::uint64_t{4} * number, &target, sizeof target);
  const std::uint16_t flags = reg16(uc, UC_X86_REG_FLAGS);
  push_frame(uc, flags_as_pushed(processor, flags), reg16(uc, UC_X86_REG_CS),
             reg16(uc, UC_X86_REG_IP));
  lowest = std::min(lowest, sp_linear - 6);
  set16(uc, UC_X86_REG_EFLAGS, flags & ~(INTERRUPT_FLAG | TRAP_FLAG));
  set16(uc, UC_X86_REG_CS, target >> 16);
  set16(uc, UC_X86_REG_EIP, target & 0xFFFF);
  ++depth;
  return "";
}

bool BiosSession::at_instruction(std::uint64_t address, std::uint8_t first_byte) {
  if (returning) {
    returning = false;
    if (--depth == 0) {
      current.stack_bytes = caller_sp - lowest;
      peak_stack_bytes = std::max(peak_stack_bytes, current.stack_bytes);
      costs.push_back(current);
      return false;
    }
  }
  if (depth == 0) {
    return false;
  }
  if (!within(address, 1, static_cast<std::uint32_t>(BIOS_END - rom.bytes.size()), BIOS_END) &&
      port_fault.empty()) {
    port_fault = "has its BIOS run code at " + hex(address) + ", outside its ROM";
  }
  returning = first_byte == IRET;
  ++current.instructions;
  ++instructions;
  return true;
}

std::string BiosSession::check_write(std::uint64_t address, int size) {
  if (within(address, size, DATA_AREA, DATA_AREA_END) ||
      within(address, size, Cga::MEMORY, Cga::MEMORY + Cga::MEMORY_SIZE)) {
    return "";
  }
  if (within(address, size, stack_bottom, caller_sp)) {
    lowest = std::min(lowest, static_cast<std::uint32_t>(address));
    return "";
  }
  return "has its BIOS write " + byte_count(size) + " at " + hex(address) +
         ", outside its data, video memory and the caller's stack below SP";
}

std::string BiosSession::check_read(std::uint64_t address, int size) const {
  if (within(address, size, 0, DATA_AREA_END) ||
      within(address, size, Cga::MEMORY, Cga::MEMORY + Cga::MEMORY_SIZE) ||
      within(address, size, static_cast<std::uint32_t>(BIOS_END - rom.bytes.size()), BIOS_END) ||
      within(address, size, stack_bottom, caller_sp)) {
    return "";
  }
  return "has its BIOS read " + byte_count(size) + " at " + hex(address) +
         ", outside its data, ROM, video memory and what it pushed";
}

void BiosSession::add_cycles(std::uint64_t count) {
  current.cycles += count;
  cycles += count;
}

std::uint32_t BiosSession::pushed_bytes() const {
  return caller_sp - lowest;
}
