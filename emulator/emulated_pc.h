// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "platform/service_call.h"
#include "processor_model.h"
#include "real_bios.h"

// Where DOS puts a .COM's first byte in its segment: past the 100h bytes of
// its PSP.
inline constexpr std::uint32_t COM_IMAGE_START = 0x100;

// Where the image and its stack lie, in offsets within the program's segment.
struct ImageLayout {
  std::uint32_t image_end;
  std::uint32_t stack_bottom;
  std::uint32_t stack_top;
};

// Which DOS answers interrupt 21h. DOS 1 has no function past 2Eh: it
// answers each with AL=0 and returns, and a program ends by INT 20h or
// function 00h. DOS 2 and later end it by function 4Ch.
enum class DosVersion { Dos2AndLater, Dos1 };

// The emulated PC's memory as it stands at the moment it is read.
class PcMemory {
public:
  virtual std::uint8_t byte(std::uint32_t linear_address) const = 0;
  virtual std::uint16_t word(std::uint32_t linear_address) const = 0;

protected:
  ~PcMemory() = default;
};

enum class MemoryAccess { Read, Write };

// For a tool that watches the run step by step: told before each
// instruction, at each interrupt before the model BIOS or DOS answers it,
// and once when the run has stopped; and, if it asks, of each read and
// write of memory before it happens: the instructions' data (never their
// fetch), the real BIOS's among them, what the CPU's INT reads and pushes
// on the real BIOS, and what the careless BIOS writes for a call.
class PcObserver {
public:
  virtual ~PcObserver() = default;
  virtual void before_instruction(const CpuState& state, const PcMemory& memory) = 0;
  virtual void at_interrupt(std::uint8_t number, const CpuState& state) = 0;
  virtual void stopped(const CpuState& state, const PcMemory& memory) = 0;
  // With the real BIOS: each of its instructions, before it runs, and each
  // of the program's calls once the BIOS has returned from it. The program's
  // own instructions still come to before_instruction alone.
  virtual void before_bios_instruction(const BiosStep& /*step*/, const CpuState& /*state*/,
                                       const PcMemory& /*memory*/) {}
  virtual void bios_returned(const BiosCallCost& /*cost*/) {}
  virtual void memory_access(MemoryAccess /*kind*/, std::uint32_t /*linear_address*/,
                             std::uint32_t /*size*/, const PcMemory& /*memory*/) {}
  // Why the observer cannot go on (its own budget spent, say): asked after
  // each instruction it is told of, and the run stops there; empty to go on.
  virtual std::string stop_reason() const { return {}; }
};

// How the emulated PC starts the program and answers its calls.
struct PcSetup {
  std::uint16_t load_segment = 0x1000;
  Processor processor = Processor::I80386;
  // A careless BIOS changes every general register, BP and the upper
  // halves included, ESP's upper half, and the flags, the direction flag
  // among them, at each call, and leaves junk in the CARELESS_BIOS_STACK
  // bytes below SP: what a teletype call that scrolls takes on the LGPL
  // VGABIOS, with a timer interrupt inside it.
  bool careless_bios = false;
  // Junk in the start-up registers DOS does not define and in all memory
  // outside the image.
  bool junk_start = false;
  std::uint32_t junk_seed = 1;
  DosVersion dos = DosVersion::Dos2AndLater;
  // Told of every step when set; the run is the same either way.
  PcObserver* observer = nullptr;
  // When set, this BIOS's own code answers INT 10h on a model CGA, in place
  // of the model BIOS (and of the careless one).
  const BiosRom* real_bios = nullptr;
  // Where its cursor starts (set by its own INT 10h function 02h), with
  // the rows above it holding earlier lines (screen_at_start.h).
  int bios_start_row = 0;
  int bios_start_column = 0;
};

inline constexpr std::uint32_t CARELESS_BIOS_STACK = 160;

struct PcRun {
  std::vector<ServiceCall> calls;
  std::string dos_output;             // what DOS function 09h was given to show
  bool ended = false;                 // through DOS: function 4Ch, on DOS 1 INT 20h or 00h
  std::string fault;                  // empty when the run stayed within its bounds
  std::uint64_t instructions = 0;     // the program's own, never the real BIOS's
  std::uint32_t peak_stack_bytes = 0; // below the program's stack top
  bool image_unchanged = false;       // every byte of the image as loaded
  // The program's 8088 cycles (cycles_8088.h), and its instructions that
  // have no figure there.
  std::uint64_t cycles = 0;
  std::uint64_t uncounted = 0;
  // With the real BIOS: its instructions, cycles and stack, in all and per
  // call, and the screen as it left it.
  std::uint64_t bios_instructions = 0;
  std::uint64_t bios_cycles = 0;
  std::uint32_t bios_peak_stack_bytes = 0; // below the caller's SP
  std::vector<BiosCallCost> bios_calls;
  std::vector<std::uint8_t> video_memory; // from B8000h
  std::uint16_t cursor = 0;               // the CRTC's, in characters
};

// Loads a .COM image as DOS would, with its PSP at offset 0 of the load
// segment, runs it on the emulated processor in real mode until DOS ends
// it, and catches every interrupt on the way. Writes outside the program's
// own stack, reads of anything but the image and what the program itself
// wrote on its stack, fetches outside the image, and instructions the
// processor lacks are faults.
PcRun run_image(const std::vector<std::uint8_t>& image, const ImageLayout& layout,
                const PcSetup& setup);

std::vector<std::uint8_t> read_image(const std::string& path);
