// SPDX-License-Identifier: MIT
// Damaged disks: copies of good floppies damaged where the boot code reads
// (the BPB, ALPHAMSG.COM's directory entry, its FAT chain) by a seeded
// generator, booted by the hundred on the model PC and a dozen on QEMU.
// Each must run the program exactly or show exactly one refusal line and
// wait for a key; what a DOS reading the same disk would load, where the
// BPB is one the format allows but moves the data, may run instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>

#include "boot_layout.h"
#include "boot_model.h"
#include "dos_screen.h"
#include "pc_run.h"
#include "pc_test_files.h"

namespace {

constexpr std::size_t ENTRY_BYTES = 32;
constexpr std::uint32_t COM_LIMIT = 0xFFFE - 0x100;
constexpr unsigned PROGRAM_KIB = 128;
constexpr unsigned READ_TRIES = 4; // each read, before the boot code gives up
constexpr int DISKS = 600;
constexpr int QEMU_DISKS = 12;

const char* const BAD_DISK = "Bad FAT12 disk";
const char* const READ_ERROR = "Disk read error";
const char* const NOT_FOUND = "ALPHAMSG.COM not found";
const char* const EMPTY = "ALPHAMSG.COM is empty";
const char* const TOO_LARGE = "ALPHAMSG.COM is too large";
const char* const NO_MEMORY = "ALPHAMSG.COM needs 128 KiB";

unsigned byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}
unsigned word_at(std::string_view bytes, std::size_t at) {
  return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8;
}
void set_word(std::string& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}
unsigned sum_of_words(std::string_view bytes) {
  unsigned sum = 0;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    sum += word_at(bytes, at);
  }
  return sum & 0xFFFF;
}
// The boot code's second sector as built: a disk's must be the same, word
// for word as far as a 16-bit sum tells.
unsigned code_sum() {
  static const unsigned sum = [] {
    const std::string boot = read_file(ALPHAMSG_BOOT_BIN);
    return sum_of_words(std::string_view(boot).substr(SECTOR_BYTES));
  }();
  return sum;
}

// What the boot code must do with a disk: refuse it with one line, or load
// these bytes, as DOS would read the disk.
struct Reading {
  std::string refusal;
  std::string loaded;
};

// The disk read as the FAT12 format and the boot code's own order of checks
// say: independent of the boot code, so that each can catch the other.
class Reference {
public:
  explicit Reference(const ModelDisk& disk) : disk_(disk), bpb_(disk.image.substr(0, 0x3E)) {}

  Reading read() {
    const unsigned bytes_per_sector = word_at(bpb_, 0x0B);
    const unsigned sectors_per_track = word_at(bpb_, 0x18);
    const unsigned heads = word_at(bpb_, 0x1A);
    const unsigned reserved = word_at(bpb_, 0x0E);
    if (bytes_per_sector != 512 || sectors_per_track - 1 >= 63 || heads - 1 >= 255 ||
        reserved < 2) {
      return {BAD_DISK, {}};
    }
    // Read by LBA, where function 48h tells the disk's own sector size,
    // that must be the BPB's.
    const bool by_lba = disk_.drive >= 0x80 && disk_.extensions && disk_.drive_parameters;
    if (by_lba && disk_.bytes_per_sector != bytes_per_sector) {
      return {BAD_DISK, {}};
    }
    if (!by_lba) {
      spt_ = disk_.drive < 0x80 ? sectors_per_track : disk_.sectors_per_track;
      heads_ = disk_.drive < 0x80 ? heads : disk_.heads;
    }
    const std::optional<std::string> code = sector(1);
    if (!code) {
      return {READ_ERROR, {}};
    }
    if (sum_of_words(*code) != code_sum()) {
      return {BAD_DISK, {}};
    }
    const unsigned fats = byte_at(bpb_, 0x10) * word_at(bpb_, 0x16);
    const unsigned root = reserved + fats;
    const unsigned root_entries = word_at(bpb_, 0x11);
    const unsigned root_sectors = root_entries / 16;
    const unsigned data = root + root_sectors;
    const unsigned per_cluster = byte_at(bpb_, 0x0D);
    const unsigned total = word_at(bpb_, 0x13);
    if (fats > 0xFFFF || fats == 0 || root > 0xFFFF || root_entries % 16 != 0 ||
        root_sectors == 0 || data > 0xFFFF || (per_cluster & (per_cluster - 1)) != 0 ||
        total <= data || per_cluster == 0) {
      return {BAD_DISK, {}};
    }
    clusters_ = (total - data) / per_cluster;
    const unsigned last = clusters_ + 1;
    const unsigned fat_sectors = (last + last / 2 + 1) / 512 + 1;
    if (last >= 0xFF0 || fat_sectors > word_at(bpb_, 0x16)) {
      return {BAD_DISK, {}};
    }
    std::string fat;
    for (unsigned i = 0; i < fat_sectors; ++i) {
      const std::optional<std::string> got = sector(reserved + i);
      if (!got) {
        return {READ_ERROR, {}};
      }
      fat += *got;
    }

    std::optional<std::string> entry;
    for (unsigned s = 0; s < root_sectors && !entry; ++s) {
      const std::optional<std::string> got = sector(root + s);
      if (!got) {
        return {READ_ERROR, {}};
      }
      bool ended = false;
      for (std::size_t at = 0; at < 512 && !ended && !entry; at += ENTRY_BYTES) {
        ended = (*got)[at] == '\0';
        if (!ended && got->compare(at, 11, "ALPHAMSGCOM") == 0 &&
            (byte_at(*got, at + 11) & 0x18) == 0) {
          entry = got->substr(at, ENTRY_BYTES);
        }
      }
      if (ended) {
        break;
      }
    }
    if (!entry) {
      return {NOT_FOUND, {}};
    }
    std::uint32_t left = word_at(*entry, 28);
    if (word_at(*entry, 30) != 0 || left > COM_LIMIT) {
      return {TOO_LARGE, {}};
    }
    if (left == 0) {
      return {EMPTY, {}};
    }
    if (disk_.memory_kib < PROGRAM_KIB) {
      return {NO_MEMORY, {}};
    }
    Reading reading;
    std::set<unsigned> loaded;
    for (unsigned cluster = word_at(*entry, 26);;) {
      if (!in_data_area(cluster)) {
        return {BAD_DISK, {}};
      }
      loaded.insert(cluster);
      const std::size_t at = cluster + cluster / 2;
      const unsigned pair = word_at(fat, at);
      const unsigned next = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
      // A chain that comes back, even from the file's last cluster, is no
      // file's.
      if (next < 0xFF8 && (!in_data_area(next) || loaded.count(next) != 0)) {
        return {BAD_DISK, {}};
      }
      for (unsigned i = 0; i < per_cluster; ++i) {
        const std::optional<std::string> got = sector(data + (cluster - 2) * per_cluster + i);
        if (!got) {
          return {READ_ERROR, {}};
        }
        const std::uint32_t take = std::min<std::uint32_t>(left, 512);
        reading.loaded += got->substr(0, take);
        left -= take;
        if (left == 0) {
          return reading;
        }
      }
      cluster = next;
    }
  }

private:
  bool in_data_area(unsigned cluster) const { return cluster >= 2 && cluster - 2 < clusters_; }

  // A sector as the boot code asks for it: by LBA, or through the geometry
  // it reads with, which the disk service turns into its own.
  std::optional<std::string> sector(unsigned number) const {
    unsigned lba = number;
    if (spt_ != 0) {
      const unsigned cylinder = number / spt_ / heads_;
      const unsigned head = number / spt_ % heads_;
      const unsigned sector = number % spt_ + 1;
      const unsigned track = disk_.heads * disk_.sectors_per_track;
      const unsigned cylinders =
          (static_cast<unsigned>(disk_.image.size() / 512) + track - 1) / track;
      if (cylinder > 1023 || sector > disk_.sectors_per_track || head >= disk_.heads ||
          cylinder >= cylinders) {
        return std::nullopt;
      }
      lba = (cylinder * disk_.heads + head) * disk_.sectors_per_track + sector - 1;
    }
    if (std::size_t{lba} * 512 + 512 > disk_.image.size() ||
        (lba == disk_.failing_sector && disk_.failed_reads >= READ_TRIES)) {
      return std::nullopt;
    }
    return disk_.image.substr(std::size_t{lba} * 512, 512);
  }

  const ModelDisk& disk_;
  std::string bpb_;
  unsigned spt_ = 0; // 0: read by LBA
  unsigned heads_ = 0;
  unsigned clusters_ = 0;
};

// A good disk to damage, and where on it the boot code reads.
struct Base {
  std::string image;
  std::string program;
  std::size_t fat;   // the first FAT's offset
  std::size_t entry; // ALPHAMSG.COM's directory entry's offset
  unsigned last_cluster;
  std::vector<unsigned> chain;
};

Base base_disk(const std::string& path, const std::string& program) {
  Base base{read_file(path), program, 0, 0, 0, {}};
  const std::string& image = base.image;
  base.fat = word_at(image, 0x0E) * SECTOR_BYTES;
  const std::size_t root =
      base.fat + std::size_t{byte_at(image, 0x10)} * word_at(image, 0x16) * SECTOR_BYTES;
  base.entry = image.find("ALPHAMSGCOM", root);
  const unsigned data = root / SECTOR_BYTES + word_at(image, 0x11) / 16;
  base.last_cluster = (word_at(image, 0x13) - data) / byte_at(image, 0x0D) + 1;
  for (unsigned cluster = word_at(image, base.entry + 26); cluster >= 2 && cluster < 0xFF8;) {
    base.chain.push_back(cluster);
    const unsigned pair = word_at(image, base.fat + cluster + cluster / 2);
    cluster = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
  }
  return base;
}

void set_fat_entry(std::string& image, std::size_t fat, unsigned cluster, unsigned value) {
  const std::size_t at = fat + cluster + cluster / 2;
  const unsigned pair = word_at(image, at);
  set_word(image, at, (cluster & 1) != 0 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value);
}

// One damaged disk: which good one it was, what was damaged, and the disk.
struct Damaged {
  std::size_t base;
  std::string what;
  ModelDisk disk;
};

class Generator {
public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  Damaged next(const std::vector<Base>& bases) {
    const std::size_t which = pick(bases.size());
    const Base& base = bases[which];
    Damaged damaged{which, "", {base.image, 0, false, 2, 18, 640}};
    switch (pick(3)) {
    case 1: // a hard disk or a stick, with the INT 13h extensions or without
      damaged.disk.drive = 0x80;
      damaged.disk.extensions = pick(2) == 0;
      damaged.disk.heads = 16;
      damaged.disk.sectors_per_track = 63;
      damaged.what = damaged.disk.extensions ? "hard disk by LBA: " : "hard disk by CHS: ";
      break;
    default:
      damaged.what = "floppy: ";
      break;
    }
    std::string& image = damaged.disk.image;
    const unsigned kind = pick(10);
    if (kind < 4) {
      damage_bpb(image, damaged.what);
    } else if (kind < 7) {
      damage_entry(image, base, damaged.what);
    } else {
      damage_chain(image, base, damaged.what);
    }
    return damaged;
  }

private:
  unsigned pick(std::size_t choices) {
    return static_cast<unsigned>(
        std::uniform_int_distribution<std::size_t>(0, choices - 1)(random_));
  }
  unsigned any(unsigned limit) { return static_cast<unsigned>(random_() % limit); }
  unsigned one_of(std::initializer_list<unsigned> values) {
    return *(values.begin() + pick(values.size()));
  }

  void damage_bpb(std::string& image, std::string& what) {
    struct Field {
      const char* name;
      std::size_t at;
      bool word;
    };
    static const Field fields[] = {{"bytes a sector", 0x0B, true},
                                   {"sectors a cluster", 0x0D, false},
                                   {"reserved sectors", 0x0E, true},
                                   {"FATs", 0x10, false},
                                   {"root entries", 0x11, true},
                                   {"total sectors", 0x13, true},
                                   {"sectors a FAT", 0x16, true},
                                   {"sectors a track", 0x18, true},
                                   {"heads", 0x1A, true}};
    const Field& field = fields[pick(std::size(fields))];
    const unsigned was = field.word ? word_at(image, field.at) : byte_at(image, field.at);
    const unsigned limit = field.word ? 0x10000 : 0x100;
    unsigned value = 0;
    if (pick(3) == 0) {
      value = any(limit);
    } else {
      value =
          one_of({0,    1,    2,      3,      4,      7,       8,       15,      16,     17,  32,
                  63,   64,   127,    128,    224,    225,     255,     256,     511,    512, 1024,
                  2048, 4096, 0x7FFF, 0x8000, 0xFFFF, was - 1, was + 1, was * 2, was / 2}) %
          limit;
    }
    if (field.word) {
      set_word(image, field.at, value);
    } else {
      image[field.at] = static_cast<char>(value);
    }
    what += std::string(field.name) + " " + std::to_string(was) + " -> " + std::to_string(value);
  }

  void damage_entry(std::string& image, const Base& base, std::string& what) {
    const std::size_t entry = base.entry;
    const unsigned size = word_at(image, entry + 28);
    switch (pick(6)) {
    case 0: {
      const unsigned value = pick(3) == 0
                                 ? any(0x10000)
                                 : one_of({0, 1, 2, 3, base.last_cluster, base.last_cluster + 1,
                                           0xFEF, 0xFF0, 0xFF6, 0xFF7, 0xFF8, 0xFFF, 0x1002});
      set_word(image, entry + 26, value);
      what += "first cluster -> " + std::to_string(value);
      break;
    }
    case 1: {
      const unsigned low = pick(3) == 0 ? any(0x10000)
                                        : one_of({0, 1, size - 1, size + 1, size + 512, size + 4096,
                                                  65277, 65278, 65279, 0xFFFF});
      const unsigned high = pick(4) == 0 ? one_of({1, 0xFFFF}) : 0;
      set_word(image, entry + 28, low & 0xFFFF);
      set_word(image, entry + 30, high);
      what += "size -> " + std::to_string(high) + ":" + std::to_string(low & 0xFFFF);
      break;
    }
    case 2: {
      const unsigned value =
          pick(2) == 0 ? any(0x100) : one_of({0x01, 0x02, 0x08, 0x10, 0x20, 0x18});
      image[entry + 11] = static_cast<char>(value);
      what += "attributes -> " + std::to_string(value);
      break;
    }
    case 3: {
      const unsigned at = pick(11);
      image[entry + at] = static_cast<char>(image[entry + at] ^ (1 + pick(0x7F)));
      what += "name, byte " + std::to_string(at);
      break;
    }
    case 4:
      image[entry] = '\xE5';
      what += "deleted";
      break;
    default:
      image[entry] = '\0';
      what += "an empty entry";
      break;
    }
  }

  void damage_chain(std::string& image, const Base& base, std::string& what) {
    const unsigned cluster =
        pick(4) == 0 ? 2 + any(base.last_cluster - 1) : base.chain[pick(base.chain.size())];
    const unsigned earlier = base.chain[pick(base.chain.size())];
    const unsigned value = pick(4) == 0
                               ? any(0x1000)
                               : one_of({0, 1, 0xFF0 + any(7), 0xFF7, base.last_cluster + 1, 0xFEF,
                                         earlier, 0xFFF, 0xFF8});
    set_fat_entry(image, base.fat, cluster, value);
    what += "FAT entry of cluster " + std::to_string(cluster) + " -> " + std::to_string(value);
  }

  std::mt19937 random_;
};

std::uint32_t fuzz_seed() {
  if (const char* given = std::getenv("ALPHAMSG_FUZZ_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device()();
}

std::string program_of(const std::string& path) {
  return read_file(path);
}

std::vector<Base> bases() {
  return {base_disk(ALPHAMSG_FLOPPY, program_of(ALPHAMSG_COM)),
          base_disk(built("com65278.img"), program_of(built("com65278.com")))};
}

// What a run must show: the refusal and nothing else, or the program's own
// run as on the good disk; or, where the reference loads other bytes, just
// those bytes. Returns what it counts as, or why it fails.
std::string judge(const BootRun& run, const Reading& expected, const BootRun& good,
                  std::string& failure) {
  if (!run.fault.empty()) {
    failure = "the boot code " + run.fault;
    return {};
  }
  if (!expected.refusal.empty()) {
    const std::string line = expected.refusal + "\r\n";
    if (run.program_started || !run.waited_for_key || run.screen != line || run.debug != line) {
      failure = "expected only \"" + expected.refusal +
                "\" and a wait for a key; the screen got \"" + run.screen +
                "\", the debug console \"" + run.debug + "\"" +
                (run.program_started ? ", and a program started" : "");
    }
    return expected.refusal;
  }
  std::string loaded = expected.loaded;
  loaded.resize(run.loaded.size(), '\0');
  if (!run.program_started || run.loaded != loaded) {
    failure = "expected a program of " + std::to_string(expected.loaded.size()) +
              " bytes to start; the screen got \"" + run.screen + "\"";
    return {};
  }
  if (!run.ran_loaded) {
    return "ran what the BPB points at";
  }
  if (run.screen != good.screen || run.debug != good.debug) {
    failure = "the program's run differs from the good disk's: \"" + run.debug + "\"";
  }
  return "ran the program";
}

TEST(DamagedDisks, RunTheProgramOrRefuseWithOneLineOnTheModelPc) {
  const std::uint32_t seed = fuzz_seed();
  std::cout << "seed " << seed << " (ALPHAMSG_FUZZ_SEED=" << seed << " replays it)\n";
  RecordProperty("seed", std::to_string(seed));
  const std::vector<Base> good_disks = bases();
  std::vector<BootRun> good_runs;
  for (const Base& base : good_disks) {
    good_runs.push_back(run_boot({base.image, 0, false, 2, 18, 640}, base.program));
    ASSERT_TRUE(good_runs.back().ran_loaded) << good_runs.back().fault;
  }
  Generator generator(seed);
  std::map<std::string, int> counts;
  int failures = 0;
  for (int i = 0; i < DISKS; ++i) {
    const Damaged damaged = generator.next(good_disks);
    const BootRun run = run_boot(damaged.disk, good_disks[damaged.base].program);
    const Reading expected = Reference(damaged.disk).read();
    std::string failure;
    const std::string outcome = judge(run, expected, good_runs[damaged.base], failure);
    ++counts[outcome.empty() ? "failed" : outcome];
    if (!failure.empty() && ++failures <= 10) {
      ADD_FAILURE() << "disk " << i << " (" << damaged.what << "): " << failure;
    }
  }
  std::cout << DISKS << " damaged disks:";
  for (const auto& [outcome, count] : counts) {
    std::cout << "\n  " << count << " " << outcome;
  }
  std::cout << "\n";
  EXPECT_EQ(failures, 0) << "replay with ALPHAMSG_FUZZ_SEED=" << seed;
}

// The 80x25 rows a teletype shows for TEXT written from the top of a clear
// screen, as long as it needs no scrolling.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  std::size_t row = 0;
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
    } else if (row < rows.size() && column < 80) {
      rows[row][column++] = c;
    }
  }
  return rows;
}

// A dozen disks from the same generator (with a seed of their own), as
// floppies, on QEMU's real BIOS code: the same screen and the same debug
// console as on the model PC. A third of
// them still run the program, the rest are refused.
TEST(DamagedDisks, ShowTheSameOnQemu) {
  const std::uint32_t seed = fuzz_seed();
  std::cout << "seed " << seed << " (ALPHAMSG_FUZZ_SEED=" << seed << " replays it)\n";
  const std::vector<Base> good_disks = bases();
  Generator generator(seed);
  int booted = 0;
  int ran = 0;
  for (int i = 0; i < DISKS * 10 && booted < QEMU_DISKS; ++i) {
    const Damaged damaged = generator.next(good_disks);
    const Reading expected = Reference(damaged.disk).read();
    const bool runs = expected.refusal.empty();
    if (damaged.disk.drive != 0 || (runs && expected.loaded != good_disks[damaged.base].program) ||
        (runs ? ran >= QEMU_DISKS / 3 : booted - ran >= QEMU_DISKS - QEMU_DISKS / 3)) {
      continue;
    }
    ran += runs ? 1 : 0;
    const BootRun model = run_boot(damaged.disk, good_disks[damaged.base].program);
    const std::string folder = run_folder() + "/disk" + std::to_string(i);
    std::filesystem::create_directories(folder);
    const std::string floppy = stubbed_copy(damaged.disk.image, 0, folder);
    ASSERT_NE(floppy, "") << "disk " << i;
    ++booted;
    ASSERT_EQ(boot_pc(qemu_defaults(), floppy, folder, BOOT_LAYOUT), "") << "see " << folder;
    const DosScreen screen = read_dos_screen(folder);
    EXPECT_EQ(screen.rows, rows_of(model.screen)) << "disk " << i << " (" << damaged.what << ")";
    EXPECT_EQ(read_file(folder + "/DEBUGCON.TXT"), model.debug)
        << "disk " << i << " (" << damaged.what << ")";
    std::cout << "disk " << i << " (" << damaged.what
              << "): " << (expected.refusal.empty() ? "ran the program" : expected.refusal) << "\n";
  }
  EXPECT_EQ(booted, QEMU_DISKS);
}

// The faults as found, each on the model PC, with the outcome it must have
// and the reference's agreement.
struct Fault {
  const char* name;
  const char* image;   // under PC_BUILT, or the floppy itself when empty
  std::size_t at;      // where PATCH goes, if anywhere
  unsigned patch;      // a word
  std::size_t also_at; // and a second, if anywhere
  unsigned also;
  ModelDisk setup;     // the disk's own bytes go in
  const char* outcome; // a refusal, or "ran the program"
  const char* debug;   // then, if given, all the debug console shows
  const char* screen;  // and all the teletype is given
  friend void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }
};

class ModelFault : public testing::TestWithParam<Fault> {};

TEST_P(ModelFault, HasItsOutcome) {
  const Fault& fault = GetParam();
  const std::string path =
      fault.image[0] == '\0' ? std::string(ALPHAMSG_FLOPPY) : built(fault.image);
  const std::string program =
      fault.image[0] == '\0'
          ? read_file(ALPHAMSG_COM)
          : read_file(
                built(std::string(fault.image, std::string_view(fault.image).find('.')) + ".com"));
  ModelDisk disk = fault.setup;
  disk.image = read_file(path);
  ASSERT_EQ(disk.image.size(), FLOPPY_BYTES);
  if (fault.at != 0) {
    set_word(disk.image, fault.at, fault.patch);
  }
  if (fault.also_at != 0) {
    set_word(disk.image, fault.also_at, fault.also);
  }
  const BootRun run = run_boot(disk, program);
  ModelDisk good = disk;
  good.image = read_file(path);
  const BootRun good_run = run_boot(good, program);
  const Reading expected = Reference(disk).read();
  std::string failure;
  EXPECT_EQ(judge(run, expected, good_run, failure), fault.outcome);
  EXPECT_EQ(failure, "");
  if (fault.debug != nullptr) {
    EXPECT_EQ(run.debug, fault.debug);
  }
  // By LBA where the extensions tell the sector size, else by CHS, never
  // both: every disk here is read but those refused from their sector
  // size alone.
  if (fault.at != 0x0B && disk.bytes_per_sector == 512) {
    const bool by_lba = disk.extensions && disk.drive_parameters;
    EXPECT_EQ(run.lba_reads != 0, by_lba) << run.lba_reads << " LBA reads";
    EXPECT_EQ(run.chs_reads != 0, !by_lba) << run.chs_reads << " CHS reads";
  }
  if (fault.screen != nullptr) {
    EXPECT_EQ(run.screen, fault.screen);
  }
}

const char* const RETURN_CODE_0 = "return code 0\n";
const char* const SERVICES_SHOW = "ASKED THROUGH INT 21H 09H\r\nASKED THROUGH CALL 5\r\n";

const ModelDisk FLOPPY{"", 0x00, false, 2, 18, 640};
const ModelDisk LBA_DISK{"", 0x80, true, 16, 63, 640};
const ModelDisk CHS_DISK{"", 0x80, false, 16, 63, 640};
// A BIOS geometry of one head and one sector a track: sector 1,024 on is
// past what INT 13h function 02h can reach.
const ModelDisk ONE_SECTOR_TRACKS{"", 0x80, false, 1, 1, 640};
// Cluster 1,100's FAT entry, on the floppy.
constexpr std::size_t FAT_ENTRY_1100 = 2 * 512 + 1100 + 1100 / 2;
// The floppy's FAT just after its two reserved sectors, its root directory
// after the two FATs, ALPHAMSG.COM's entry the second there.
constexpr std::size_t ROOT_ENTRIES = 0x11;
constexpr std::size_t FIRST_CLUSTER = 20 * 512 + 32 + 26;
// The root directory's first sector, and the program's, in the first cluster.
constexpr std::uint32_t ROOT_SECTOR = 20;
constexpr std::uint32_t PROGRAM_SECTOR = 34;

ModelDisk with_memory(ModelDisk disk, unsigned kib) {
  disk.memory_kib = kib;
  return disk;
}
ModelDisk without_drive_parameters(ModelDisk disk) {
  disk.drive_parameters = false;
  return disk;
}
ModelDisk with_sectors_of(ModelDisk disk, unsigned bytes) {
  disk.bytes_per_sector = bytes;
  return disk;
}
// The sector's first READS reads fail, or every one.
ModelDisk failing(ModelDisk disk, std::uint32_t sector, unsigned reads = ModelDisk::EVERY_READ) {
  disk.failing_sector = sector;
  disk.failed_reads = reads;
  return disk;
}
ModelDisk without_carry(ModelDisk disk) {
  disk.failures_without_carry = true;
  return disk;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModelFault,
    testing::Values(
        Fault{"AsAFloppy", "", 0, 0, 0, 0, FLOPPY, "ran the program", RETURN_CODE_0, nullptr},
        Fault{"AsAHardDiskByLba", "", 0, 0, 0, 0, LBA_DISK, "ran the program", RETURN_CODE_0,
              nullptr},
        Fault{"AsAHardDiskByChs", "", 0, 0, 0, 0, CHS_DISK, "ran the program", RETURN_CODE_0,
              nullptr},
        Fault{"Root2Entries", "", ROOT_ENTRIES, 2, 0, 0, FLOPPY, BAD_DISK, nullptr, nullptr},
        Fault{"Root225Entries", "", ROOT_ENTRIES, 225, 0, 0, FLOPPY, BAD_DISK, nullptr, nullptr},
        Fault{"Root255Entries", "", ROOT_ENTRIES, 255, 0, 0, FLOPPY, BAD_DISK, nullptr, nullptr},
        Fault{"Root21377Entries", "", ROOT_ENTRIES, 21377, 0, 0, FLOPPY, BAD_DISK, nullptr,
              nullptr},
        Fault{"Root26003Entries", "", ROOT_ENTRIES, 26003, 0, 0, FLOPPY, BAD_DISK, nullptr,
              nullptr},
        // Allowed, but the data moves: whatever stands there, read within bounds.
        Fault{"Root26000EntriesOnAHardDisk", "", ROOT_ENTRIES, 26000, 0, 0, LBA_DISK,
              "ran what the BPB points at", nullptr, nullptr},
        // With 12 sectors a FAT (the data then starts at sector 40) for the
        // last cluster FEFh, which is allowed (the root directory moves), and
        // FF0h, which FAT12 cannot number.
        Fault{"LastClusterFEFh", "", 0x13, 40 + 0xFEE, 0x16, 12, FLOPPY, NOT_FOUND, nullptr,
              nullptr},
        Fault{"LastClusterFF0h", "", 0x13, 40 + 0xFEF, 0x16, 12, FLOPPY, BAD_DISK, nullptr,
              nullptr},
        // The program moved to cluster 1,100, sector 1,132.
        Fault{"PastCylinder1023", "", FIRST_CLUSTER, 1100, FAT_ENTRY_1100, 0xFFF, ONE_SECTOR_TRACKS,
              READ_ERROR, nullptr, nullptr},
        Fault{"Sectors4096Bytes", "", 0x0B, 4096, 0, 0, FLOPPY, BAD_DISK, nullptr, nullptr},
        // The extensions without function 48h: no sector size, so read by
        // CHS.
        Fault{"AsAHardDiskWithoutItsSectorSize", "", 0, 0, 0, 0, without_drive_parameters(LBA_DISK),
              "ran the program", RETURN_CODE_0, nullptr},
        // The BPB says 512, the disk holds 4,096 a sector: one read would
        // overflow the buffer.
        Fault{"DiskSectors4096BytesByLba", "", 0, 0, 0, 0, with_sectors_of(LBA_DISK, 4096),
              BAD_DISK, nullptr, nullptr},
        // A marginal sector, read again; and one that never reads.
        Fault{"OneFailedReadOnAFloppy", "", 0, 0, 0, 0, failing(FLOPPY, PROGRAM_SECTOR, 1),
              "ran the program", RETURN_CODE_0, nullptr},
        Fault{"OneFailedReadByChs", "", 0, 0, 0, 0, failing(CHS_DISK, PROGRAM_SECTOR, 1),
              "ran the program", RETURN_CODE_0, nullptr},
        Fault{"OneFailedReadByLba", "", 0, 0, 0, 0, failing(LBA_DISK, PROGRAM_SECTOR, 1),
              "ran the program", RETURN_CODE_0, nullptr},
        Fault{"ThreeFailedRootReadsByLba", "", 0, 0, 0, 0,
              failing(LBA_DISK, ROOT_SECTOR, READ_TRIES - 1), "ran the program", RETURN_CODE_0,
              nullptr},
        Fault{"UnreadableOnAFloppy", "", 0, 0, 0, 0, failing(FLOPPY, PROGRAM_SECTOR), READ_ERROR,
              nullptr, nullptr},
        Fault{"UnreadableByLba", "", 0, 0, 0, 0, failing(LBA_DISK, PROGRAM_SECTOR), READ_ERROR,
              nullptr, nullptr},
        Fault{"OneFailedReadWithoutCarryByLba", "", 0, 0, 0, 0,
              without_carry(failing(LBA_DISK, PROGRAM_SECTOR, 1)), "ran the program", RETURN_CODE_0,
              nullptr},
        Fault{"UnreadableWithoutCarryByLba", "", 0, 0, 0, 0,
              without_carry(failing(LBA_DISK, PROGRAM_SECTOR)), READ_ERROR, nullptr, nullptr},
        Fault{"FourFailedReadsByLba", "", 0, 0, 0, 0, failing(LBA_DISK, PROGRAM_SECTOR, READ_TRIES),
              READ_ERROR, nullptr, nullptr},
        Fault{"FirstClusterFree", "", FIRST_CLUSTER, 100, 0, 0, FLOPPY, BAD_DISK, nullptr, nullptr},
        Fault{"FirstClusterReserved", "", FIRST_CLUSTER, 1, 0, 0, FLOPPY, BAD_DISK, nullptr,
              nullptr},
        Fault{"Memory64KiB", "", 0, 0, 0, 0, with_memory(FLOPPY, 64), NO_MEMORY, nullptr, nullptr},
        Fault{"Memory127KiB", "", 0, 0, 0, 0, with_memory(FLOPPY, 127), NO_MEMORY, nullptr,
              nullptr},
        Fault{"Memory128KiB", "", 0, 0, 0, 0, with_memory(FLOPPY, 128), "ran the program",
              RETURN_CODE_0, nullptr},
        Fault{"ServicesOnAFloppy", "services.img", 0, 0, 0, 0, FLOPPY, "ran the program",
              RETURN_CODE_0, SERVICES_SHOW},
        Fault{"ServicesOnAHardDisk", "services.img", 0, 0, 0, 0, LBA_DISK, "ran the program",
              RETURN_CODE_0, SERVICES_SHOW},
        Fault{"ServicesEndingByRet", "services_ret.img", 0, 0, 0, 0, FLOPPY, "ran the program",
              RETURN_CODE_0, SERVICES_SHOW},
        Fault{"LargestByChs", "com65278.img", 0, 0, 0, 0, CHS_DISK, "ran the program", nullptr,
              nullptr}),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

// Damage a good disk's own checks would not see: a FAT chain that comes back
// to a cluster already loaded, in both FATs or only in the first (the one
// the boot code reads), and a byte changed in the boot code's second sector
// with that sector's last word kept. The largest program, 128 clusters,
// returns a checksum of its bytes that such a chain would change.
constexpr std::size_t NO_BYTE = ~std::size_t{0};

struct Damage {
  const char* name;
  const char* image; // under PC_BUILT, or the floppy itself when empty
  unsigned cluster;  // whose FAT entry goes to TO, if not 0
  unsigned to;
  unsigned fats;         // in this many FATs
  std::size_t code_byte; // a byte of the second sector flipped, or NO_BYTE
  friend void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }
};

class UnseenDamage : public testing::TestWithParam<Damage> {
protected:
  std::string path() const {
    return GetParam().image[0] == '\0' ? std::string(ALPHAMSG_FLOPPY) : built(GetParam().image);
  }
  std::string program() const {
    const std::string_view image = GetParam().image;
    return image.empty() ? read_file(ALPHAMSG_COM)
                         : read_file(built(std::string(image.substr(0, image.find('.'))) + ".com"));
  }
  std::string damaged() const {
    const Damage& damage = GetParam();
    std::string image = read_file(path());
    const std::size_t fat = word_at(image, 0x0E) * SECTOR_BYTES;
    const std::size_t fat_bytes = word_at(image, 0x16) * SECTOR_BYTES;
    for (unsigned i = 0; i < damage.fats; ++i) {
      set_fat_entry(image, fat + i * fat_bytes, damage.cluster, damage.to);
    }
    if (damage.code_byte != NO_BYTE) {
      image[SECTOR_BYTES + damage.code_byte] ^= '\x5A';
    }
    return image;
  }
};

TEST_P(UnseenDamage, IsRefusedOnTheModelPc) {
  ModelDisk disk = FLOPPY;
  disk.image = damaged();
  ModelDisk good = FLOPPY;
  good.image = read_file(path());
  const std::string program = this->program();
  const BootRun run = run_boot(disk, program);
  std::string failure;
  EXPECT_EQ(judge(run, Reference(disk).read(), run_boot(good, program), failure), BAD_DISK);
  EXPECT_EQ(failure, "");
}

TEST_P(UnseenDamage, IsRefusedOnQemu) {
  const std::string folder = run_folder();
  const std::string floppy = stubbed_copy(damaged(), 0, folder);
  ASSERT_NE(floppy, "");
  ASSERT_EQ(boot_pc(qemu_defaults(), floppy, folder, BOOT_LAYOUT), "") << "see " << folder;
  const std::string line = std::string(BAD_DISK) + "\r\n";
  EXPECT_EQ(read_dos_screen(folder).rows, rows_of(line));
  EXPECT_EQ(read_file(folder + "/DEBUGCON.TXT"), line);
}

// Whichever byte of the second sector changes, the first refuses to run it.
TEST(DamagedDisks, EveryByteOfTheSecondSectorChangedIsRefusedOnTheModelPc) {
  ModelDisk good = FLOPPY;
  good.image = read_file(ALPHAMSG_FLOPPY);
  const std::string program = read_file(ALPHAMSG_COM);
  const BootRun good_run = run_boot(good, program);
  int failures = 0;
  for (std::size_t at = SECTOR_BYTES; at < 2 * SECTOR_BYTES; ++at) {
    ModelDisk disk = good;
    disk.image[at] ^= '\x5A';
    std::string failure;
    const std::string outcome =
        judge(run_boot(disk, program), Reference(disk).read(), good_run, failure);
    if ((outcome != BAD_DISK || !failure.empty()) && ++failures <= 5) {
      ADD_FAILURE() << "byte " << at - SECTOR_BYTES << ": " << outcome << " " << failure;
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, UnseenDamage,
    testing::Values(Damage{"Loop2To2", "com65278.img", 2, 2, 2, NO_BYTE},
                    Damage{"Loop64To10", "com65278.img", 64, 10, 2, NO_BYTE},
                    Damage{"Loop2To2InTheFirstFatOnly", "com65278.img", 2, 2, 1, NO_BYTE},
                    Damage{"Loop64To10InTheFirstFatOnly", "com65278.img", 64, 10, 1, NO_BYTE},
                    // The file's last cluster, here its only one, back to itself.
                    Damage{"OneClusterBackToItself", "", 2, 2, 2, NO_BYTE},
                    // The sector's first byte, one in its middle, and its last
                    // but its closing word.
                    Damage{"SecondSectorFirstByte", "", 0, 0, 0, 0},
                    Damage{"SecondSectorMiddleByte", "", 0, 0, 0, 0x10C},
                    Damage{"SecondSectorLastByteButItsWord", "", 0, 0, 0, SECTOR_BYTES - 3}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

} // namespace
