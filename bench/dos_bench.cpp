// SPDX-License-Identifier: MIT
// Prints what the DOS image costs: its bytes, the instructions it executes
// from its entry to DOS's end on each emulated processor, and its own peak
// stack use.

#include <cstdio>

#include "dos_budget.h"
#include "emulated_pc.h"
#include "image_layout.h"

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
  return 0;
}
