// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// A PC modelled on the emulated CPU (unicorn) for the boot code: a disk
// service that serves one disk image, a teletype that records what it is
// given, the memory size, and the debug console at port E9h. Fast enough
// for hundreds of boots a second, so that damaged disks can be tried by the
// hundred in every test run.
struct ModelDisk {
  std::string image;       // the disk, sector 0 first
  std::uint8_t drive = 0;  // 00h a floppy, 80h a hard disk or USB stick
  bool extensions = false; // INT 13h functions 41h and 42h
  unsigned heads = 2;      // the geometry the disk service reads with
  unsigned sectors_per_track = 18;
  unsigned memory_kib = 640;       // what INT 12h reports
  bool drive_parameters = true;    // with the extensions, function 48h too
  unsigned bytes_per_sector = 512; // what the disk holds a sector and function 48h reports
  // A sector whose reads fail: the first FAILED_READS of them, or every one.
  std::uint32_t failing_sector = NO_SECTOR;
  unsigned failed_reads = EVERY_READ;
  // Function 42h then answers such a read with success, its count 0 alone
  // saying that nothing came.
  bool failures_without_carry = false;

  static constexpr std::uint32_t NO_SECTOR = 0xFFFFFFFF;
  static constexpr unsigned EVERY_READ = ~0U;
};

struct BootRun {
  std::string screen;           // every character given to the teletype
  std::string debug;            // every byte written to port E9h
  bool waited_for_key = false;  // the run ended at INT 16h function 00h
  bool program_started = false; // it jumped to the program's first byte
  std::string loaded;           // then, the program segment's bytes from 100h on
  bool ran_loaded = false;      // and what it loaded was run to its end
  unsigned chs_reads = 0;       // INT 13h function 02h calls
  unsigned lba_reads = 0;       // and 42h
  std::string fault;            // empty when the run kept within its bounds
  std::uint64_t instructions = 0;
};

// Boots the disk's sector 0 as a BIOS would, with DL the drive. The boot
// code runs as an 8086 (an instruction an 8086 lacks is a fault) and may
// write only the memory it owns: its stack, its code, the sector buffer,
// the FAT copy, the environment, the INT 20h and 21h vectors, the warm-start
// flag and the program's segment; the disk service's reads into memory are
// held to the same. What it loads runs only if it is PROGRAM (and then as
// an 80386, within the program's segment); otherwise the run stops at the
// program's first byte. A run that takes more than a fixed number of
// instructions is a fault.
BootRun run_boot(const ModelDisk& disk, const std::string& program);
