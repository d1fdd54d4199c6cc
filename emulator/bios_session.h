// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cga.h"
#include "processor_model.h"
#include "real_bios.h"

struct uc_struct;

// The real BIOS inside one run of the emulated PC: its ROM and the vectors
// and data area its video code reads, the CGA it drives, and the call it
// is in. The emulated PC asks it at each instruction, memory access, port
// access and interrupt while the BIOS runs.
class BiosSession {
public:
  BiosSession(const BiosRom& rom, Processor processor, int start_row, int start_column)
      : rom(rom), processor(processor), start_row(start_row), start_column(start_column) {}

  // Before the program: the ROM, the interrupt vectors its POST would set
  // for INT 10h and 1Dh, the equipment word for an 80x25 colour card, and
  // then the BIOS's own INT 10h function 00h, mode 3, which sets its data
  // area, and where the cursor is to start elsewhere, the earlier lines
  // above it (screen_at_start.h) and its function 02h. Adds the port
  // hooks, which stay for the run. Returns a fault.
  std::string prepare(uc_struct* uc);

  // While prepare() runs the BIOS's setup, before the program: the emulated
  // PC's hooks, already in place, only count its instructions (to stop a
  // setup that loops) and stop it at an interrupt, which it never makes.
  bool setting_up() const { return setup_instructions.has_value(); }
  void count_setup_instruction(uc_struct* uc);
  void interrupt_in_setup(uc_struct* uc, std::uint32_t number);

  bool inside() const { return depth > 0; }
  std::size_t depth_now() const { return static_cast<std::size_t>(depth); }

  // The program's INT 10h (call: its index in the run's calls), or an
  // interrupt the BIOS itself makes: what the processor does, through the
  // vector table. Returns a fault.
  std::string enter(uc_struct* uc, std::uint8_t number, std::size_t call);

  // Told before each instruction at linear address. True when it is the
  // BIOS's; when the program's first instruction after a call comes, the
  // call is over and its cost kept.
  bool at_instruction(std::uint64_t address, std::uint8_t first_byte);

  // What the BIOS may touch while it runs: its own data, the vectors, video
  // memory, its ROM, and the caller's stack below the caller's SP down to
  // the stack's bottom. Each returns a fault.
  std::string check_write(std::uint64_t address, int size);
  std::string check_read(std::uint64_t address, int size) const;
  // The caller's stack, as the emulated PC sees it: its linear bounds.
  void set_stack(std::uint32_t bottom, std::uint32_t top) {
    stack_bottom = bottom;
    stack_top = top;
  }

  void add_cycles(std::uint64_t cycles);
  std::uint32_t pushed_bytes() const;
  std::uint64_t instructions_in_call() const { return current.instructions; }
  std::size_t current_call() const { return current.call; }

  Cga cga;
  std::string port_fault; // the first port access the card does not answer
  std::vector<BiosCallCost> costs;
  std::uint64_t instructions = 0;
  std::uint64_t cycles = 0;
  std::uint32_t peak_stack_bytes = 0;

private:
  std::string call(uc_struct* uc, std::uint16_t ax, std::uint16_t bx, std::uint16_t dx);
  std::string show_earlier_lines(uc_struct* uc);
  void push_frame(uc_struct* uc, std::uint16_t flags, std::uint16_t cs, std::uint16_t ip);

  const BiosRom& rom;
  Processor processor;
  int start_row;
  int start_column;
  int depth = 0;
  bool returning = false;      // the instruction that ran last was an IRET
  std::uint32_t caller_sp = 0; // linear, at the program's INT
  std::uint32_t lowest = 0;    // the lowest stack byte the call wrote
  std::uint32_t stack_bottom = 0;
  std::uint32_t stack_top = 0;
  BiosCallCost current{};
  std::optional<std::uint64_t> setup_instructions;
  std::string setup_fault;
};
