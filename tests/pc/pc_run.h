// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Where nasm put what the tests need of the boot code, from its map.
struct BootLayout {
  std::uint32_t wait_key;         // where it waits for a key once the program has ended
  std::uint32_t first_sector_end; // the end of its code in the boot sector
  std::uint32_t code_end;         // the end of its code in the last reserved sector
  std::uint16_t program_segment;  // where it loads ALPHAMSG.COM
  std::uint32_t code_sectors;     // the reserved sectors it claims
};

// A PC to boot a floppy on: an emulator with one BIOS, video BIOS and CPU.
struct PcMachine {
  enum class Emulator { QEMU, BOCHS };
  const char* name;
  Emulator emulator;
  // QEMU: command-line arguments; Bochs: lines of its configuration.
  std::vector<std::string> options;

  friend void PrintTo(const PcMachine& machine, std::ostream* out) { *out << machine.name; }
};

// The machines every boot is tried on.
const std::vector<PcMachine>& pc_machines();

// How the image is attached: as the floppy it is, or as most PCs without a
// floppy drive boot it, from an IDE hard disk or a USB stick. Bochs boots
// floppies only.
enum class PcDrive { FLOPPY, HARD_DISK, USB_STICK };

// Boots FLOPPY on MACHINE, headless and within a time bound, and leaves in
// FOLDER what the PC held once the boot code reported the end on its debug
// console: SCREEN.BIN as SCRSAVE.COM writes it (the BIOS cursor of page 0,
// column then row, and the 80x25 cells of B8000h), ERRLEVEL.TXT (the return
// code reported, if one was), DEBUGCON.TXT (all the boot code wrote to port
// E9h) and SEGMENT.BIN (the 64 KiB of the program's segment). The floppy is
// only read. With BLKDEBUG, the configuration of QEMU's blkdebug driver,
// a hard disk's or stick's reads go through it, to fail where it says.
// Returns an empty string, or why the run left no screen.
std::string boot_pc(const PcMachine& machine, const std::string& floppy, const std::string& folder,
                    const BootLayout& layout, PcDrive drive = PcDrive::FLOPPY,
                    const std::string& blkdebug = {});
