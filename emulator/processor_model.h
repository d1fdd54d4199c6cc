// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// The emulated CPU is an 80386 or later. Older processors, and an 80386
// under a virtual-8086 monitor, are modelled on top of it: what each lacks
// is a fault, and the instructions that show it differ are adjusted after
// they run.
enum class Processor { I80386, I8086, I80286, I80386Virtual8086 };

// What the model must change once an instruction has run.
enum class Adjustment { None, PushedFlags, PoppedFlags, StoredMachineStatus };

struct Instruction {
  std::string lacking; // why the processor cannot run it; empty if it can
  Adjustment after = Adjustment::None;
  int machine_status_register = -1; // the 16-bit register SMSW wrote, 0 = AX .. 7 = DI
};

// Reads the instruction at the start of bytes as the given processor would.
Instruction decode(Processor processor, std::span<const std::uint8_t> bytes);

// FLAGS as PUSHF leaves them on the stack: bits 12-15 read as ones on the
// 8086 and 80186, as zeros on an 80286 in real mode and under a monitor
// that keeps IOPL and NT.
std::uint16_t flags_as_pushed(Processor processor, std::uint16_t flags);

// EFLAGS after POPF: a monitor keeps IOPL and NT as they were, zero.
std::uint32_t flags_after_pop(Processor processor, std::uint32_t eflags);

// The machine status word after SMSW: protection is on under a monitor.
std::uint16_t machine_status_as_stored(Processor processor, std::uint16_t msw);

// Each processor by the name the recorder's --cpu and the recording give it
// and the one a message gives it.
struct ProcessorNames {
  Processor processor;
  const char* option; // "286"
  const char* name;   // "80286"
};
inline constexpr std::array<ProcessorNames, 4> PROCESSORS{{
    {Processor::I8086, "8086", "8086"},
    {Processor::I80286, "286", "80286"},
    {Processor::I80386, "386", "80386"},
    {Processor::I80386Virtual8086, "v86", "80386 in virtual-8086 mode"},
}};

std::string processor_name(Processor processor);
std::string processor_option_name(Processor processor);
