// SPDX-License-Identifier: MIT
// Boots a floppy on an emulated PC, headless, and leaves what its screen
// showed in a folder, for print_dos_screen.

#include <cstdio>
#include <string>

#include "boot_layout.h"
#include "pc_run.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: run_pc FLOPPY FOLDER [MACHINE]\nmachines:");
    for (const PcMachine& machine : pc_machines()) {
      std::fprintf(stderr, " %s", machine.name);
    }
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string wanted = argc == 4 ? argv[3] : "QemuSeaBios";
  for (const PcMachine& machine : pc_machines()) {
    if (wanted == machine.name) {
      const std::string failure = boot_pc(machine, argv[1], argv[2], BOOT_LAYOUT);
      if (!failure.empty()) {
        std::fprintf(stderr, "run_pc: %s (see %s)\n", failure.c_str(), argv[2]);
        return 1;
      }
      return 0;
    }
  }
  std::fprintf(stderr, "run_pc: no machine %s\n", wanted.c_str());
  return 2;
}
