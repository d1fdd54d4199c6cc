// SPDX-License-Identifier: MIT
// Prints what the DOS image costs: its bytes, the instructions it executes
// on an emulated 80386 from its entry to DOS's end, and its own peak stack
// use; and the same run on the older processors it refuses.

#include <cstdio>

#include "dos_budget.h"
#include "emulated_pc.h"
#include "image_layout.h"

int main() {
  const std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  const PcRun run = run_image(image, ALPHAMSG_LAYOUT, {});
  if (!run.fault.empty()) {
    std::fprintf(stderr, "dos_bench: the image %s\n", run.fault.c_str());
    return 1;
  }
  const auto stack_size = ALPHAMSG_LAYOUT.stack_top - ALPHAMSG_LAYOUT.stack_bottom;
  std::printf("image size:        %4zu bytes   (budget %llu)\n", image.size(),
              static_cast<unsigned long long>(DOS_BUDGET.image_bytes));
  std::printf("instructions:      %4llu         (budget %llu)\n",
              static_cast<unsigned long long>(run.instructions),
              static_cast<unsigned long long>(DOS_BUDGET.instructions));
  std::printf("peak stack:        %4u bytes   (budget %u of %u)\n", run.peak_stack_bytes,
              DOS_BUDGET.stack_bytes, stack_size);
  for (const Processor processor : {Processor::I8086, Processor::I80286}) {
    PcSetup setup;
    setup.processor = processor;
    const PcRun refused = run_image(image, ALPHAMSG_LAYOUT, setup);
    std::printf("refusal on %-6s %4llu instructions%s\n", (processor_name(processor) + ":").c_str(),
                static_cast<unsigned long long>(refused.instructions),
                refused.fault.empty() ? "" : (" (" + refused.fault + ")").c_str());
  }
  return 0;
}
