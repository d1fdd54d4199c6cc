// SPDX-License-Identifier: MIT
#include "boot_model.h"

#include <algorithm>
#include <array>
#include <unicorn/unicorn.h>
#include <vector>

#include "hex_text.h"
#include "processor_model.h"

namespace {

constexpr std::uint32_t MEMORY_SIZE = 1 << 20;
constexpr std::uint32_t SECTOR_BYTES = 512;
constexpr std::uint32_t BOOT_ADDRESS = 0x7C00;
constexpr std::uint32_t CODE_END = 0x8000; // the two reserved sectors
constexpr std::uint32_t PROGRAM_BASE = 0x10000;
constexpr std::uint32_t PROGRAM_START = PROGRAM_BASE + 0x100;
constexpr std::uint32_t PROGRAM_END = PROGRAM_BASE + 0x10000;
// A boot that reads every sector of the largest root directory a BPB can
// claim stays far below this; only a loop reaches it.
constexpr std::uint64_t INSTRUCTION_LIMIT = 30'000'000;
constexpr std::uint32_t CARRY = 1;
constexpr std::uint32_t LONGEST_INSTRUCTION = 15;
// What the BIOS leaves in memory it does not define.
constexpr std::uint8_t JUNK = 0x5A;

struct Range {
  std::uint32_t from;
  std::uint32_t to;
};

// The memory the boot code owns, from its own memory map.
constexpr std::array<Range, 6> OWNED{{
    {0x80, 0x88},               // the INT 20h and INT 21h vectors
    {0x472, 0x474},             // the warm-start flag
    {0x600, 0x2010},            // the sector buffer, the FAT copy, the environment
    {0x7A00, BOOT_ADDRESS},     // its stack
    {BOOT_ADDRESS, CODE_END},   // its code
    {PROGRAM_BASE, PROGRAM_END} // the program's segment
}};

bool owned(std::uint64_t address, std::uint64_t size) {
  return std::any_of(OWNED.begin(), OWNED.end(), [&](const Range& range) {
    return address >= range.from && address + size <= range.to;
  });
}

struct Model {
  const ModelDisk& disk;
  const std::string& program;
  BootRun run;
  bool running_program = false;
  unsigned failures_left = disk.failed_reads;
  bool failed_on_purpose = false; // the last read met the failing sector

  void fail(const std::string& why) {
    if (run.fault.empty()) {
      run.fault = why;
    }
  }
};

std::uint32_t reg(uc_engine* uc, int id) {
  std::uint32_t value = 0;
  uc_reg_read(uc, id, &value);
  return value;
}

void set_reg(uc_engine* uc, int id, std::uint32_t value) {
  uc_reg_write(uc, id, &value);
}

void set_carry(uc_engine* uc, bool carry) {
  const std::uint32_t flags = reg(uc, UC_X86_REG_EFLAGS);
  set_reg(uc, UC_X86_REG_EFLAGS, carry ? flags | CARRY : flags & ~CARRY);
}

std::uint32_t sectors_of(const ModelDisk& disk) {
  return static_cast<std::uint32_t>(disk.image.size() / disk.bytes_per_sector);
}

std::uint32_t cylinders_of(const ModelDisk& disk) {
  const std::uint32_t track = disk.heads * disk.sectors_per_track;
  return (sectors_of(disk) + track - 1) / track;
}

// Memory the disk service writes must be the boot code's own: a stray
// write there is the boot code's fault as much as one of its own.
bool service_writes(Model& m, uc_engine* uc, std::uint32_t address, std::uint32_t bytes,
                    const char* what) {
  if (owned(address, bytes)) {
    return true;
  }
  m.fail(std::string("has the disk service write ") + what + " to " + hex(address) +
         ", outside its memory");
  uc_emu_stop(uc);
  return false;
}

// Copies COUNT sectors from LBA into memory, as the disk controller would,
// and returns how many it moved: all, or 0 with the error in AH. The
// failing sector fails each read that reaches it, as long as it has
// failures left.
std::uint32_t read_sectors(Model& m, uc_engine* uc, std::uint32_t lba, std::uint32_t count,
                           std::uint32_t address) {
  if (lba + count > sectors_of(m.disk)) {
    set_reg(uc, UC_X86_REG_AH, 0x04); // sector not found
    return 0;
  }
  const std::uint32_t bytes = count * m.disk.bytes_per_sector;
  // Floppy DMA cannot cross a 64 KiB page.
  if (m.disk.drive < 0x80 && (address & 0xFFFF) + bytes > 0x10000) {
    set_reg(uc, UC_X86_REG_AH, 0x09);
    return 0;
  }
  m.failed_on_purpose = m.disk.failing_sector - lba < count && m.failures_left != 0;
  if (m.failed_on_purpose) {
    if (m.failures_left != ModelDisk::EVERY_READ) {
      --m.failures_left;
    }
    set_reg(uc, UC_X86_REG_AH, 0x10); // an uncorrectable data error
    return 0;
  }
  if (!service_writes(m, uc, address, bytes, (std::to_string(count) + " sectors").c_str())) {
    return 0;
  }
  uc_mem_write(uc, address, m.disk.image.data() + std::size_t{lba} * m.disk.bytes_per_sector,
               bytes);
  set_reg(uc, UC_X86_REG_AH, 0);
  return count;
}

// Function 48h's answer, EDD 1.1's 26 bytes, into the caller's buffer at
// ADDRESS, whose first word says how large it is; false if it is too small.
// That size lets a BIOS write as much (EDD 3.0 answers 66 bytes, later ones
// more): all of it must be the caller's own memory.
bool drive_parameters(Model& m, uc_engine* uc, std::uint32_t address) {
  constexpr std::uint16_t ANSWER_BYTES = 0x1A;
  std::uint16_t size = 0;
  uc_mem_read(uc, address, &size, sizeof size);
  if (size < ANSWER_BYTES ||
      !service_writes(m, uc, address, size, ("up to " + std::to_string(size) + " bytes").c_str())) {
    return false;
  }
  std::array<std::uint8_t, ANSWER_BYTES> answer{};
  const auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      answer[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put(0x00, ANSWER_BYTES, 2);
  put(0x02, 0x0002, 2); // the geometry below is valid
  put(0x04, cylinders_of(m.disk), 4);
  put(0x08, m.disk.heads, 4);
  put(0x0C, m.disk.sectors_per_track, 4);
  put(0x10, sectors_of(m.disk), 8);
  put(0x18, m.disk.bytes_per_sector, 2);
  uc_mem_write(uc, address, answer.data(), answer.size());
  return true;
}

void disk_service(Model& m, uc_engine* uc) {
  const auto ax = reg(uc, UC_X86_REG_AX) & 0xFFFF;
  const auto cx = reg(uc, UC_X86_REG_CX) & 0xFFFF;
  const auto dx = reg(uc, UC_X86_REG_DX) & 0xFFFF;
  const auto bx = reg(uc, UC_X86_REG_BX) & 0xFFFF;
  const std::uint32_t function = ax >> 8;
  const bool ours = (dx & 0xFF) == m.disk.drive;
  const bool hard_disk = m.disk.drive >= 0x80;
  bool done = false;
  set_reg(uc, UC_X86_REG_AH, 0x01); // invalid function, unless below
  if (!ours) {
    // No such drive: AH stays 01h.
  } else if (function == 0x00) {
    set_reg(uc, UC_X86_REG_AH, 0);
    done = true;
  } else if (function == 0x02) {
    ++m.run.chs_reads;
    const std::uint32_t cylinder = (cx >> 8) | (cx & 0xC0) << 2;
    const std::uint32_t sector = cx & 0x3F;
    const std::uint32_t head = dx >> 8;
    const std::uint32_t count = ax & 0xFF;
    std::uint32_t moved = 0;
    if (count == 0 || sector == 0 || sector > m.disk.sectors_per_track || head >= m.disk.heads ||
        cylinder >= cylinders_of(m.disk)) {
      set_reg(uc, UC_X86_REG_AH, 0x04);
    } else {
      const std::uint32_t lba =
          (cylinder * m.disk.heads + head) * m.disk.sectors_per_track + sector - 1;
      const std::uint32_t address = (reg(uc, UC_X86_REG_ES) << 4) + bx;
      moved = read_sectors(m, uc, lba, count, address);
      done = moved == count;
    }
    set_reg(uc, UC_X86_REG_AL, moved);
  } else if (function == 0x08 && hard_disk) {
    const std::uint32_t last = cylinders_of(m.disk) - 1;
    set_reg(uc, UC_X86_REG_CX, (last & 0xFF) << 8 | (last >> 2 & 0xC0) | m.disk.sectors_per_track);
    set_reg(uc, UC_X86_REG_DX, (m.disk.heads - 1) << 8 | 1);
    set_reg(uc, UC_X86_REG_AH, 0);
    done = true;
  } else if (function == 0x41 && hard_disk && m.disk.extensions && bx == 0x55AA) {
    set_reg(uc, UC_X86_REG_BX, 0xAA55);
    set_reg(uc, UC_X86_REG_CX, 0x0001); // the packet functions, 42h and 48h among them
    set_reg(uc, UC_X86_REG_AH, 0x30);
    done = true;
  } else if (function == 0x42 && hard_disk && m.disk.extensions) {
    ++m.run.lba_reads;
    const std::uint32_t at = (reg(uc, UC_X86_REG_DS) << 4) + (reg(uc, UC_X86_REG_SI) & 0xFFFF);
    std::array<std::uint8_t, 16> packet{};
    uc_mem_read(uc, at, packet.data(), packet.size());
    const std::uint32_t count = packet[2] | packet[3] << 8;
    const std::uint32_t address =
        ((packet[6] | packet[7] << 8) << 4) + (packet[4] | packet[5] << 8);
    std::uint64_t lba = 0;
    for (int i = 7; i >= 0; --i) {
      lba = lba << 8 | packet[8 + i];
    }
    std::uint32_t moved = 0;
    if (packet[0] < 0x10 || lba >= sectors_of(m.disk)) {
      set_reg(uc, UC_X86_REG_AH, 0x04);
    } else {
      // As SeaBIOS does, and EDD allows: a count of 0 moves nothing, and
      // succeeds.
      moved = read_sectors(m, uc, static_cast<std::uint32_t>(lba), count, address);
      done = moved == count || (m.failed_on_purpose && m.disk.failures_without_carry);
      if (done) {
        set_reg(uc, UC_X86_REG_AH, 0);
      }
    }
    // EDD: the count of blocks moved goes back into the packet.
    const std::uint16_t written_back = static_cast<std::uint16_t>(moved);
    uc_mem_write(uc, at + 2, &written_back, sizeof written_back);
  } else if (function == 0x48 && hard_disk && m.disk.extensions && m.disk.drive_parameters) {
    done =
        drive_parameters(m, uc, (reg(uc, UC_X86_REG_DS) << 4) + (reg(uc, UC_X86_REG_SI) & 0xFFFF));
  }
  set_carry(uc, !done);
}

// An interrupt the model does not answer goes where the vector table
// points, as the processor would take it: FLAGS, CS and IP on the stack.
void vector(Model& m, uc_engine* uc, std::uint32_t number) {
  std::uint16_t target[2] = {};
  uc_mem_read(uc, std::uint64_t{number} * 4, target, sizeof target);
  const std::uint32_t ss = reg(uc, UC_X86_REG_SS);
  const std::uint32_t sp = (reg(uc, UC_X86_REG_SP) - 6) & 0xFFFF;
  const std::uint16_t frame[3] = {static_cast<std::uint16_t>(reg(uc, UC_X86_REG_IP)),
                                  static_cast<std::uint16_t>(reg(uc, UC_X86_REG_CS)),
                                  static_cast<std::uint16_t>(reg(uc, UC_X86_REG_FLAGS))};
  const std::uint32_t at = (ss << 4) + sp;
  if (!owned(at, sizeof frame)) {
    m.fail("takes interrupt " + hex(number) + " on a stack at " + hex(at) + ", outside its memory");
    uc_emu_stop(uc);
    return;
  }
  uc_mem_write(uc, at, frame, sizeof frame);
  set_reg(uc, UC_X86_REG_SP, sp);
  set_reg(uc, UC_X86_REG_EFLAGS, reg(uc, UC_X86_REG_EFLAGS) & ~0x300U); // IF and TF
  set_reg(uc, UC_X86_REG_CS, target[1]);
  set_reg(uc, UC_X86_REG_EIP, target[0]);
}

void on_interrupt(uc_engine* uc, std::uint32_t number, void* data) {
  auto& m = *static_cast<Model*>(data);
  const std::uint32_t ah = reg(uc, UC_X86_REG_AH);
  switch (number) {
  case 0x10:
    if (ah == 0x0E) {
      m.run.screen += static_cast<char>(reg(uc, UC_X86_REG_AL));
    }
    return;
  case 0x12:
    set_reg(uc, UC_X86_REG_AX, m.disk.memory_kib);
    return;
  case 0x13:
    disk_service(m, uc);
    return;
  case 0x16:
    if (ah == 0x00) {
      m.run.waited_for_key = true;
    } else {
      m.fail("asks the keyboard for function " + hex(ah));
    }
    uc_emu_stop(uc);
    return;
  case 0x20:
  case 0x21:
    if (m.running_program) {
      vector(m, uc, number);
      return;
    }
    break;
  default:
    break;
  }
  m.fail("takes interrupt " + hex(number) + " at " +
         hex((reg(uc, UC_X86_REG_CS) << 4) + reg(uc, UC_X86_REG_IP)));
  uc_emu_stop(uc);
}

void on_out(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value, void* data) {
  auto& m = *static_cast<Model*>(data);
  if (port == 0xE9 && size == 1) {
    m.run.debug += static_cast<char>(value);
  } else {
    m.fail("writes port " + hex(port));
    uc_emu_stop(uc);
  }
}

void on_code(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* data) {
  auto& m = *static_cast<Model*>(data);
  if (++m.run.instructions > INSTRUCTION_LIMIT) {
    m.fail("does not end within " + std::to_string(INSTRUCTION_LIMIT) + " instructions");
  } else if (address >= BOOT_ADDRESS && address + size <= CODE_END) {
    std::uint8_t bytes[LONGEST_INSTRUCTION] = {};
    const auto length = std::min<std::uint32_t>(size, sizeof bytes);
    uc_mem_read(uc, address, bytes, length);
    const Instruction instruction = decode(Processor::I8086, {bytes, length});
    if (!instruction.lacking.empty()) {
      m.fail("runs " + instruction.lacking + " at " + hex(address) + ", which an 8086 lacks");
    }
  } else if (address == PROGRAM_START && !m.run.program_started) {
    m.run.program_started = true;
    m.run.loaded.resize(PROGRAM_END - PROGRAM_START);
    uc_mem_read(uc, PROGRAM_START, m.run.loaded.data(), m.run.loaded.size());
    std::string expected = m.program;
    expected.resize(m.run.loaded.size(), '\0');
    m.running_program = m.run.loaded == expected;
    if (!m.running_program) {
      uc_emu_stop(uc);
    }
  } else if (!(m.running_program && address >= PROGRAM_BASE && address + size <= PROGRAM_END)) {
    // The program runs in its segment, the PSP's INT 20h and far call included.
    m.fail("executes at " + hex(address));
  }
  if (!m.run.fault.empty()) {
    uc_emu_stop(uc);
  }
}

void on_write(uc_engine* uc, uc_mem_type, std::uint64_t address, int size, std::int64_t,
              void* data) {
  auto& m = *static_cast<Model*>(data);
  if (address + static_cast<std::uint64_t>(size) > std::uint64_t{m.disk.memory_kib} * 1024) {
    m.fail("writes at " + hex(address) + ", past the PC's memory");
  } else if (!owned(address, static_cast<std::uint64_t>(size))) {
    m.fail("writes " + std::to_string(size) + " bytes at " + hex(address) + ", outside its memory");
  }
  if (!m.run.fault.empty()) {
    uc_emu_stop(uc);
  }
}

} // namespace

BootRun run_boot(const ModelDisk& disk, const std::string& program) {
  Model m{disk, program, {}};
  uc_engine* uc = nullptr;
  if (disk.image.size() < SECTOR_BYTES || uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
    m.run.fault = "no disk, or no emulator";
    return m.run;
  }
  std::vector<std::uint8_t> memory(MEMORY_SIZE, JUNK);
  std::fill(memory.begin(), memory.begin() + 0x400, 0); // the vector table: nothing set
  std::copy(disk.image.begin(), disk.image.begin() + SECTOR_BYTES, memory.begin() + BOOT_ADDRESS);
  uc_hook hook = 0;
  const bool ready = uc_mem_map(uc, 0, MEMORY_SIZE, UC_PROT_ALL) == UC_ERR_OK &&
                     uc_mem_write(uc, 0, memory.data(), memory.size()) == UC_ERR_OK &&
                     uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &m, 1,
                                 0) == UC_ERR_OK &&
                     uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_write),
                                 &m, 1, 0) == UC_ERR_OK &&
                     uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &m,
                                 1, 0) == UC_ERR_OK &&
                     uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &m, 1, 0,
                                 UC_X86_INS_OUT) == UC_ERR_OK;
  if (!ready) {
    m.run.fault = "the emulator cannot be set up";
    uc_close(uc);
    return m.run;
  }
  // As a BIOS leaves them: DL the boot drive, a stack of its own.
  for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
    set_reg(uc, id, 0);
  }
  set_reg(uc, UC_X86_REG_SP, 0x7000);
  set_reg(uc, UC_X86_REG_DX, disk.drive);
  set_reg(uc, UC_X86_REG_EFLAGS, 0x0202);
  const uc_err err = uc_emu_start(uc, BOOT_ADDRESS, 0, 0, 0);
  if (err != UC_ERR_OK) {
    m.fail(std::string("the emulated CPU stops: ") + uc_strerror(err) + " at " +
           hex((reg(uc, UC_X86_REG_CS) << 4) + reg(uc, UC_X86_REG_IP)));
  }
  m.run.ran_loaded = m.running_program && m.run.waited_for_key;
  if (!m.run.waited_for_key && !m.run.program_started) {
    m.fail("neither started a program nor waited for a key");
  }
  uc_close(uc);
  return m.run;
}
