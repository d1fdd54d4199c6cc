// Prints what the DOS image costs: its bytes, the instructions it executes
// on the emulated CPU from start to DOS's end, and its own peak stack use.

#include <cstdio>

#include "emulated_pc.h"
#include "image_layout.h"

int main() {
  const std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  const PcRun run = run_image(image, ALPHAMSG_LAYOUT, {});
  if (!run.fault.empty()) {
    std::fprintf(stderr, "dos_bench: the image %s\n", run.fault.c_str());
    return 1;
  }
  std::printf("image size:        %4zu bytes   (budget 224)\n", image.size());
  std::printf("instructions:      %4llu         (budget 1100)\n",
              static_cast<unsigned long long>(run.instructions));
  std::printf("peak stack:        %4u bytes   (budget 48 of 1024)\n", run.peak_stack_bytes);
  return 0;
}
