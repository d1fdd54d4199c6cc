// SPDX-License-Identifier: MIT
// Prints what the DOS image costs: its bytes, the instructions it executes
// from its entry to DOS's end on each emulated processor, and its own peak
// stack use.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "cycles_8088.h"
#include "cycles_budget.h"

#include "dos_budget.h"
#include "emulated_pc.h"
#include "image_layout.h"

namespace {

// "function 20h", as the BIOS's own documents name it.
std::string function_name(unsigned function) {
  char name[16];
  std::snprintf(name, sizeof name, "function %02Xh", function);
  return name;
}

double milliseconds(std::uint64_t cycles) {
  return 1000.0 * static_cast<double>(cycles) / IBM_PC_HZ;
}

} // namespace

int main() {
  const std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  const auto stack_size = ALPHAMSG_LAYOUT.stack_top - ALPHAMSG_LAYOUT.stack_bottom;
  std::printf("image size:        %4zu bytes   (budget %llu)\n", image.size(),
              static_cast<unsigned long long>(DOS_BUDGET.image_bytes));
  for (const Processor processor :
       {Processor::I8086, Processor::I80286, Processor::I80386, Processor::I80386Virtual8086}) {
    PcSetup setup;
    setup.processor = processor;
    const PcRun run = run_image(image, ALPHAMSG_LAYOUT, setup);
    if (!run.fault.empty()) {
      std::fprintf(stderr, "dos_bench: on the %s the image %s\n", processor_name(processor).c_str(),
                   run.fault.c_str());
      return 1;
    }
    std::printf("instructions:      %4llu         on the %s",
                static_cast<unsigned long long>(run.instructions),
                processor_name(processor).c_str());
    if (processor == Processor::I8086) {
      std::printf(" (budget %llu)\n", static_cast<unsigned long long>(DOS_BUDGET.instructions));
      std::printf("peak stack:        %4u bytes   (budget %u of %u)\n", run.peak_stack_bytes,
                  DOS_BUDGET.stack_bytes, stack_size);
    } else {
      std::printf("\n");
    }
  }
  PcSetup on_8086;
  on_8086.processor = Processor::I8086;
  const PcRun model = run_image(image, ALPHAMSG_LAYOUT, on_8086);
  std::printf("cycles on an 8088: %llu (%.2f ms at 4.77 MHz, budget %llu), the model BIOS's "
              "calls not counted\n",
              static_cast<unsigned long long>(model.cycles), milliseconds(model.cycles),
              static_cast<unsigned long long>(DOS_CYCLES_BUDGET));
  const BiosRom rom = read_bios_rom(ALPHAMSG_BIOS_ROM);
  if (!rom.fault.empty()) {
    std::printf("real BIOS: left out (%s)\n", rom.fault.c_str());
    return 0;
  }
  for (const int row : {0, 24}) {
    on_8086.real_bios = &rom;
    on_8086.bios_start_row = row;
    const PcRun run = run_image(image, ALPHAMSG_LAYOUT, on_8086);
    if (!run.fault.empty()) {
      std::fprintf(stderr, "dos_bench: on the real BIOS the image %s\n", run.fault.c_str());
      return 1;
    }
    const std::uint64_t all = run.cycles + run.bios_cycles;
    std::printf("on the real BIOS, from row %d:\n", row);
    std::printf(
        "  cycles:          %llu (%.2f ms at 4.77 MHz): the program's %llu, the BIOS's %llu\n",
        static_cast<unsigned long long>(all), milliseconds(all),
        static_cast<unsigned long long>(run.cycles),
        static_cast<unsigned long long>(run.bios_cycles));
    std::printf("  instructions:    %llu: the program's %llu, the BIOS's %llu\n",
                static_cast<unsigned long long>(run.instructions) + run.bios_instructions,
                static_cast<unsigned long long>(run.instructions),
                static_cast<unsigned long long>(run.bios_instructions));
    std::printf("  BIOS stack:      %u bytes at most below the caller's SP\n",
                run.bios_peak_stack_bytes);
    // Per kind of call: the fewest and most instructions, the most stack.
    struct Kind {
      std::uint64_t calls = 0, fewest = ~0ULL, most = 0, cycles = 0;
      std::uint32_t stack = 0;
    };
    std::map<std::string, Kind> kinds;
    for (const BiosCallCost& cost : run.bios_calls) {
      const ServiceCall& call = run.calls.at(cost.call);
      const auto c = static_cast<char>(call.ax & 0xFF);
      const std::string name = call.ax >> 8 != 0x0E ? function_name(call.ax >> 8)
                               : c == '\r'          ? "CR"
                               : c == '\n'          ? "LF"
                                                    : "printable";
      Kind& k = kinds[name];
      ++k.calls;
      k.fewest = std::min(k.fewest, cost.instructions);
      k.most = std::max(k.most, cost.instructions);
      k.cycles += cost.cycles;
      k.stack = std::max(k.stack, cost.stack_bytes);
    }
    for (const auto& [name, k] : kinds) {
      std::printf("  %-12s %3llu calls, %llu-%llu BIOS instructions each, %llu cycles in all, "
                  "stack %u bytes\n",
                  name.c_str(), static_cast<unsigned long long>(k.calls),
                  static_cast<unsigned long long>(k.fewest),
                  static_cast<unsigned long long>(k.most),
                  static_cast<unsigned long long>(k.cycles), k.stack);
    }
  }
  return 0;
}
