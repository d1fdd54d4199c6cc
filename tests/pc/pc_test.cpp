// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <tuple>

#include "boot_layout.h"
#include "dos_screen.h"
#include "emulated_pc.h"
#include "image_layout.h"
#include "pc_run.h"
#include "pc_test_files.h"

namespace {

// What must hold of the program's segment after a run, outside its stack:
// the PSP as DOS makes it for a .COM started with no arguments, the image
// as the file holds it, and zeros everywhere else, the zero word under
// DOS's SP included. The far call at 5 and the environment's segment are
// checked on their own.
std::string loaded_segment(const std::string& segment, const std::vector<std::uint8_t>& com) {
  std::string expected(0x10000, '\0');
  expected[0] = '\xCD'; // INT 20h
  expected[1] = '\x20';
  expected.replace(2, 2, segment.substr(2, 2)); // the top of memory
  expected[5] = '\x9A';                         // CALL FAR to the CP/M-style entry
  expected.replace(6, 4, segment.substr(6, 4));
  expected.replace(0x2C, 2, segment.substr(0x2C, 2)); // the environment
  expected.replace(0x5D, 11, 11, ' ');                // the FCBs' blank names
  expected.replace(0x6D, 11, 11, ' ');
  expected[0x81] = '\x0D'; // an empty command tail
  expected.replace(0x100, com.size(), std::string(com.begin(), com.end()));
  return expected;
}

unsigned word_at(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// The PSP's words that point elsewhere: the top of memory past the
// program's segment, the CP/M-style entry into the boot code and an
// environment of its own outside the program's memory.
void expect_psp_pointers(const std::string& segment) {
  const unsigned top = word_at(segment, 2);
  EXPECT_GE(top, BOOT_LAYOUT.program_segment + 0x1000U) << "the top of memory, at PSP:0002h";
  EXPECT_LE(top, 0xA000U) << "the top of memory, at PSP:0002h";
  const unsigned entry = word_at(segment, 8) * 16 + word_at(segment, 6);
  EXPECT_GE(entry, 0x7C00U) << "the CP/M-style entry, at PSP:0006h";
  EXPECT_LT(entry, 0x7C00U + BOOT_LAYOUT.code_sectors * SECTOR_BYTES);
  const unsigned environment = word_at(segment, 0x2C);
  EXPECT_NE(environment, 0U) << "the environment, at PSP:002Ch";
  EXPECT_LT(environment, BOOT_LAYOUT.program_segment) << "the environment, at PSP:002Ch";
}

struct Start {
  const char* name;
  int row;
  friend void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }
};

class PcBoot : public testing::TestWithParam<std::tuple<PcMachine, Start>> {};

// The floppy on a BIOS and no DOS: the program's five lines on the screen
// it was given, the cursor after them, return code 0, and the stack the
// program and the BIOS used, found in the segment the boot code zeroed.
TEST_P(PcBoot, RunsTheProgramAsDosWould) {
  const auto& [machine, start] = GetParam();
  const std::string folder = run_folder();
  const std::string floppy = stubbed_copy(read_file(ALPHAMSG_FLOPPY), start.row, folder);
  ASSERT_NE(floppy, "") << "no test copy of " ALPHAMSG_FLOPPY;
  ASSERT_EQ(boot_pc(machine, floppy, folder, BOOT_LAYOUT), "") << "see " << folder;

  const DosScreen screen = read_dos_screen(folder);
  const DosScreen expected = expected_screen(start.row);
  ASSERT_EQ(screen.rows.size(), 25U);
  for (std::size_t row = 0; row < screen.rows.size(); ++row) {
    EXPECT_EQ(screen.rows[row], expected.rows[row]) << "row " << row;
  }
  EXPECT_EQ(screen.cursor_row, expected.cursor_row);
  EXPECT_EQ(screen.cursor_column, expected.cursor_column);
  EXPECT_EQ(screen.errorlevel, "0") << read_file(folder + "/DEBUGCON.TXT");

  const std::string segment = read_file(folder + "/SEGMENT.BIN");
  ASSERT_EQ(segment.size(), 0x10000U);
  expect_psp_pointers(segment);
  const std::size_t bottom = ALPHAMSG_LAYOUT.stack_bottom;
  const std::size_t stack_bytes = ALPHAMSG_LAYOUT.stack_top - bottom;
  std::string outside = segment;
  std::string expected_outside = loaded_segment(segment, read_image(ALPHAMSG_COM));
  outside.erase(bottom, stack_bytes);
  expected_outside.erase(bottom, stack_bytes);
  EXPECT_TRUE(outside == expected_outside) << "the segment differs outside the program's stack";

  const std::size_t lowest = segment.substr(bottom, stack_bytes).find_first_not_of('\0');
  const std::size_t used = lowest == std::string::npos ? 0 : stack_bytes - lowest;
  EXPECT_LT(used, stack_bytes) << "the stack reached its bottom";
  RecordProperty("stack_bytes_used", static_cast<int>(used));
  std::cout << machine.name << ": " << used << " of " << stack_bytes
            << " bytes of the program's stack used\n";
}

INSTANTIATE_TEST_SUITE_P(Machines, PcBoot,
                         testing::Combine(testing::ValuesIn(pc_machines()),
                                          testing::Values(Start{"Top", 0}, Start{"LastRow", 24})),
                         [](const testing::TestParamInfo<std::tuple<PcMachine, Start>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

struct Attached {
  const char* name;
  PcDrive drive;
  friend void PrintTo(const Attached& attached, std::ostream* out) { *out << attached.name; }
};

// Below what the BIOS wrote, the program's five lines, the cursor after
// them, and return code 0.
void expect_the_program_below_the_bios(const std::string& folder) {
  const DosScreen screen = read_dos_screen(folder);
  ASSERT_EQ(screen.rows.size(), 25U);
  const DosScreen top = expected_screen(0);
  std::size_t first = 0;
  while (first < screen.rows.size() && screen.rows[first] != top.rows[0]) {
    ++first;
  }
  ASSERT_LT(first, 20U) << "no alphabet on the screen";
  const DosScreen expected = expected_screen(static_cast<int>(first));
  for (std::size_t row = first; row < screen.rows.size(); ++row) {
    EXPECT_EQ(screen.rows[row], expected.rows[row]) << "row " << row;
  }
  EXPECT_EQ(screen.cursor_row, expected.cursor_row);
  EXPECT_EQ(screen.cursor_column, expected.cursor_column);
  EXPECT_EQ(read_file(folder + "/DEBUGCON.TXT"), "return code 0\n");
}

class AsShipped : public testing::TestWithParam<Attached> {};

// The image itself, as a user boots it.
TEST_P(AsShipped, RunsTheProgram) {
  const std::string folder = run_folder();
  ASSERT_EQ(boot_pc(qemu_defaults(), ALPHAMSG_FLOPPY, folder, BOOT_LAYOUT, GetParam().drive), "")
      << "see " << folder;
  expect_the_program_below_the_bios(folder);
}

INSTANTIATE_TEST_SUITE_P(Drives, AsShipped,
                         testing::Values(Attached{"Floppy", PcDrive::FLOPPY},
                                         Attached{"IdeHardDisk", PcDrive::HARD_DISK},
                                         Attached{"UsbStick", PcDrive::USB_STICK}),
                         [](const testing::TestParamInfo<Attached>& info) {
                           return info.param.name;
                         });

// The first sector of the program on the floppy: its first cluster's, after
// the reserved sectors, the FATs and the root directory.
unsigned program_sector(const std::string& image) {
  const std::size_t entry = image.find("ALPHAMSGCOM");
  const unsigned data = word_at(image, 0x0E) +
                        static_cast<unsigned char>(image[0x10]) * word_at(image, 0x16) +
                        word_at(image, 0x11) / 16;
  return data + (word_at(image, entry + 26) - 2) * static_cast<unsigned char>(image[0x0D]);
}

struct FailingRead {
  const char* name;
  PcDrive drive;
  bool once; // else every read of it fails
  friend void PrintTo(const FailingRead& read, std::ostream* out) { *out << read.name; }
};

class ReadFails : public testing::TestWithParam<FailingRead> {};

// The image as shipped, its program's first sector failing to read through
// QEMU's blkdebug driver: once, and it is read again and runs; for good,
// and the boot code says so in one line.
TEST_P(ReadFails, OnceIsReadAgainForGoodIsRefused) {
  const FailingRead& read = GetParam();
  const std::string folder = run_folder();
  const std::string conf = folder + "/blkdebug.conf";
  std::ofstream(conf) << "[inject-error]\nevent = \"read_aio\"\nerrno = \"5\"\nsector = \""
                      << program_sector(read_file(ALPHAMSG_FLOPPY)) << "\"\nonce = \""
                      << (read.once ? "on" : "off") << "\"\n";
  ASSERT_EQ(boot_pc(qemu_defaults(), ALPHAMSG_FLOPPY, folder, BOOT_LAYOUT, read.drive, conf), "")
      << "see " << folder;
  if (read.once) {
    expect_the_program_below_the_bios(folder);
    return;
  }
  EXPECT_EQ(read_file(folder + "/DEBUGCON.TXT"), "Disk read error\r\n");
  const DosScreen screen = read_dos_screen(folder);
  ASSERT_EQ(screen.rows.size(), 25U);
  const std::string line = "Disk read error" + std::string(80 - 15, ' ');
  EXPECT_EQ(screen.rows[static_cast<std::size_t>(screen.cursor_row - 1)], line);
  EXPECT_EQ(screen.cursor_column, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, ReadFails,
    testing::Values(FailingRead{"IdeHardDiskOnce", PcDrive::HARD_DISK, true},
                    FailingRead{"IdeHardDiskForGood", PcDrive::HARD_DISK, false},
                    FailingRead{"UsbStickOnce", PcDrive::USB_STICK, true},
                    FailingRead{"UsbStickForGood", PcDrive::USB_STICK, false}),
    [](const testing::TestParamInfo<FailingRead>& info) { return info.param.name; });

// Patches that make a good disk bad.
void claim_63_sectors_a_track(std::string& image) {
  image[0x18] = 63; // the root directory then lies past the end of a track
}
void claim_1_reserved_sector(std::string& image) {
  image[0x0E] = 1;
}
void break_the_chain_after_one_cluster(std::string& image) {
  // The entry of cluster 2, the file's first, in the first FAT (just after
  // the reserved sectors): 0, free, where the chain should go on.
  const std::size_t entry = BOOT_LAYOUT.code_sectors * SECTOR_BYTES + 3;
  image[entry] = 0;
  image[entry + 1] = static_cast<char>(image[entry + 1] & 0xF0);
}

struct Disk {
  const char* name;
  const char* image;
  void (*patch)(std::string& image);
  const char* lines;    // what the screen's first rows show, one per line; the rest stay blank
  const char* reported; // all the debug console shows
  friend void PrintTo(const Disk& disk, std::ostream* out) { *out << disk.name; }
};

class BootDisk : public testing::TestWithParam<Disk> {};

// A disk the boot code cannot run the program from gives one line on the
// screen, the same on the debug console, and no return code; the services
// program a line of its own through INT 21h 09h and one through CALL 5,
// and return code 0: any of its checks that fails gives its own number. Each
// run ends within its bound, so the boot code did not hang, and on a key
// the PC restarts.
TEST_P(BootDisk, ShowsOneLineAndWaitsForAKey) {
  const Disk& disk = GetParam();
  const std::string folder = run_folder();
  std::string image = read_file(disk.image);
  if (disk.patch != nullptr) {
    disk.patch(image);
  }
  const std::string floppy = stubbed_copy(image, 0, folder);
  ASSERT_NE(floppy, "") << "no test copy of " << disk.image;
  ASSERT_EQ(boot_pc(qemu_defaults(), floppy, folder, BOOT_LAYOUT), "") << "see " << folder;

  const DosScreen screen = read_dos_screen(folder);
  ASSERT_EQ(screen.rows.size(), 25U);
  std::vector<std::string> shown;
  for (std::string_view lines = disk.lines; !lines.empty();) {
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    shown.emplace_back(lines.substr(0, end));
    lines.remove_prefix(std::min(end + 1, lines.size()));
  }
  for (std::size_t row = 0; row < screen.rows.size(); ++row) {
    const std::string line = row < shown.size() ? shown[row] : "";
    EXPECT_EQ(screen.rows[row], line + std::string(80 - line.size(), ' ')) << "row " << row;
  }
  EXPECT_EQ(screen.cursor_row, static_cast<int>(shown.size()));
  EXPECT_EQ(screen.cursor_column, 0);
  EXPECT_EQ(read_file(folder + "/DEBUGCON.TXT"), disk.reported);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, BootDisk,
    testing::Values(Disk{"WithoutTheProgram", PC_BUILT "/without.img", nullptr,
                         "ALPHAMSG.COM not found", "ALPHAMSG.COM not found\r\n"},
                    Disk{"EmptyProgram", PC_BUILT "/empty.img", nullptr, "ALPHAMSG.COM is empty",
                         "ALPHAMSG.COM is empty\r\n"},
                    Disk{"ProgramOneByteTooLarge", PC_BUILT "/com65279.img", nullptr,
                         "ALPHAMSG.COM is too large", "ALPHAMSG.COM is too large\r\n"},
                    Disk{"UnreadableSector", ALPHAMSG_FLOPPY, claim_63_sectors_a_track,
                         "Disk read error", "Disk read error\r\n"},
                    Disk{"FewerReservedSectorsThanTheCode", ALPHAMSG_FLOPPY,
                         claim_1_reserved_sector, "Bad FAT12 disk", "Bad FAT12 disk\r\n"},
                    Disk{"ChainEndsBeforeTheFile", PC_BUILT "/com65278.img",
                         break_the_chain_after_one_cluster, "Bad FAT12 disk", "Bad FAT12 disk\r\n"},
                    Disk{"DosServices", PC_BUILT "/services.img", nullptr,
                         "ASKED THROUGH INT 21H 09H\nASKED THROUGH CALL 5", "return code 0\n"},
                    Disk{"DosServicesEndingByRet", PC_BUILT "/services_ret.img", nullptr,
                         "ASKED THROUGH INT 21H 09H\nASKED THROUGH CALL 5", "return code 0\n"}),
    [](const testing::TestParamInfo<Disk>& info) { return info.param.name; });

// The largest image a .COM can be, 128 clusters of the FAT chain: its own
// checksum of its bytes, in order, comes back as its return code. Its last
// PC_STACK_ROOM bytes lie under the stack that starts at FFFEh, where an
// interrupt before its first instruction may push: they are left out.
TEST(BootLimit, LoadsTheLargestProgramWhole) {
  const std::string folder = run_folder();
  const std::string floppy = stubbed_copy(read_file(built("com65278.img")), 0, folder);
  ASSERT_NE(floppy, "");
  ASSERT_EQ(boot_pc(qemu_defaults(), floppy, folder, BOOT_LAYOUT), "") << "see " << folder;

  const std::string com = read_file(built("com65278.com"));
  ASSERT_EQ(com.size(), 65278U);
  unsigned char sum = 0;
  unsigned char sum_of_sums = 0;
  for (const char byte : std::string_view(com).substr(0, com.size() - PC_STACK_ROOM)) {
    sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(byte));
    sum_of_sums = static_cast<unsigned char>(sum_of_sums + sum);
  }
  EXPECT_EQ(read_dos_screen(folder).errorlevel, std::to_string(sum_of_sums));
}

// Deterministic budget: the boot code takes at most two sectors, the disk's
// BPB reserves exactly those, and mformat kept every byte of them but the
// BPB's own.
TEST(BootCode, FitsTheReservedSectorsItClaims) {
  const std::string boot = read_file(ALPHAMSG_BOOT_BIN);
  const std::string floppy = read_file(ALPHAMSG_FLOPPY);
  const std::size_t sectors = BOOT_LAYOUT.code_sectors;
  EXPECT_LE(sectors, 2U);
  ASSERT_EQ(boot.size(), sectors * SECTOR_BYTES);
  EXPECT_EQ(boot.substr(510, 2), "\x55\xAA");
  EXPECT_LE(BOOT_LAYOUT.first_sector_end, 0x7C00U + 510);
  EXPECT_LE(BOOT_LAYOUT.code_end, 0x7C00U + sectors * SECTOR_BYTES);

  ASSERT_EQ(floppy.size(), FLOPPY_BYTES);
  EXPECT_EQ(static_cast<unsigned char>(floppy[0x0E]) | static_cast<unsigned char>(floppy[0x0F])
                                                           << 8,
            static_cast<int>(sectors))
      << "reserved sectors in the floppy's BPB";
  EXPECT_EQ(floppy.substr(0, BPB_START), boot.substr(0, BPB_START));
  EXPECT_TRUE(floppy.substr(BPB_END, boot.size() - BPB_END) == boot.substr(BPB_END))
      << "the floppy's reserved sectors differ from the boot code outside the BPB";

  const std::size_t code_bytes =
      (BOOT_LAYOUT.first_sector_end - 0x7C00 - BPB_END) + (BOOT_LAYOUT.code_end - 0x7E00);
  const std::size_t first_left = 0x7C00 + 510 - BOOT_LAYOUT.first_sector_end;
  const std::size_t rest_left = 0x7C00 + sectors * SECTOR_BYTES - BOOT_LAYOUT.code_end;
  RecordProperty("boot_code_bytes", static_cast<int>(code_bytes));
  RecordProperty("first_sector_bytes_left", static_cast<int>(first_left));
  RecordProperty("further_sectors_bytes_left", static_cast<int>(rest_left));
  std::cout << "boot code: " << code_bytes << " bytes of code and data in " << sectors
            << " sectors, " << first_left << " bytes left in the first, " << rest_left
            << " in the rest\n";
}

} // namespace
