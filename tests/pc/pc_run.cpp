// SPDX-License-Identifier: MIT
#include "pc_run.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "dos_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// A boot takes well under a second; the bound is for a loaded machine, and
// only a hang reaches it.
constexpr auto RUN_BOUND = std::chrono::seconds(60);

constexpr std::uint32_t SCREEN_ADDRESS = 0xB8000;
constexpr std::uint32_t SCREEN_BYTES = 80 * 25 * 2;
constexpr std::uint32_t CURSOR_ADDRESS = 0x450; // BDA: column and row of page 0
constexpr std::uint32_t SEGMENT_BYTES = 0x10000;

const char* const LGPL_VGABIOS = "/usr/share/vgabios/vgabios.stdvga.bin";

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Child {
  pid_t pid = -1;
  int to_child = -1;   // its standard input when talked to, else /dev/null
  int from_child = -1; // its standard output when talked to, else OUT
};

// Starts ARGV in FOLDER, its standard error into FOLDER/ERR. With OUT
// empty, its standard input and output are pipes to this process;
// otherwise it reads nothing and writes into FOLDER/OUT.
Child spawn(const std::vector<std::string>& argv, const std::string& folder, const std::string& out,
            const std::string& err, const std::vector<std::string>& environment = {}) {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  if (out.empty() && (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)) {
    return {};
  }
  // Made before the fork. The test process has one thread, so the child's
  // putenv, the one call after it that allocates, cannot meet a held lock.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // An emulator must not outlive a test that is stopped.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    if (out.empty()) {
      dup2(input[0], 0);
      dup2(output[1], 1);
    } else {
      dup2(open("/dev/null", O_RDONLY), 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    }
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    for (const std::string& setting : environment) {
      putenv(const_cast<char*>(setting.c_str()));
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  Child child;
  child.pid = pid;
  if (out.empty()) {
    close(input[0]);
    close(output[1]);
    child.to_child = input[1];
    child.from_child = output[0];
  }
  return child;
}

// Waits until the child has ended, killing it at the deadline; true if it
// ended by itself.
bool reap(Child& child, Clock::time_point deadline) {
  bool ended = false;
  while (child.pid > 0) {
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
      ended = true;
      break;
    }
    if (Clock::now() >= deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  child.pid = -1;
  for (int* fd : {&child.to_child, &child.from_child}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
  return ended;
}

// Polls until the file holds a whole line or the child has ended.
bool wait_for_line(const Child& child, const std::string& path, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (read_file(path).find('\n') != std::string::npos) {
      return true;
    }
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid != 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One QMP exchange over the child's standard input and output: sends
// COMMAND (unless empty) and reads lines, skipping events, up to the
// reply. Returns the reply, or an empty string.
std::string qmp(const Child& child, const std::string& command, std::string& pending,
                Clock::time_point deadline) {
  if (!command.empty() && write(child.to_child, command.data(), command.size()) !=
                              static_cast<ssize_t>(command.size())) {
    return {};
  }
  for (;;) {
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find("\"event\"") == std::string::npos) {
        return line;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable{child.from_child, POLLIN, 0};
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) {
      return {};
    }
    char buffer[4096];
    const ssize_t got = read(child.from_child, buffer, sizeof buffer);
    if (got <= 0) {
      return {};
    }
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string pmemsave(std::uint32_t address, std::uint32_t size, const std::string& file) {
  return R"({"execute": "pmemsave", "arguments": {"val": )" + std::to_string(address) +
         R"(, "size": )" + std::to_string(size) + R"(, "filename": ")" + file + "\"}}\n";
}

// QEMU's options that attach the image as DRIVE and boot from it, through
// blkdebug where a configuration is given. A hard disk or a stick is
// written to through a snapshot, never to the file.
std::vector<std::string> qemu_drive(const std::string& image, PcDrive drive,
                                    const std::string& blkdebug) {
  const std::string source = blkdebug.empty() ? image : "blkdebug:" + blkdebug + ":" + image;
  std::string file = "file=";
  for (const char c : source) {
    file += c == ',' ? std::string(",,") : std::string(1, c);
  }
  file += ",format=raw";
  switch (drive) {
  case PcDrive::HARD_DISK:
    return {"-drive", file + ",if=ide,snapshot=on", "-boot", "c"};
  case PcDrive::USB_STICK:
    return {"-drive",  file + ",if=none,id=stick,snapshot=on", "-device", "usb-ehci,id=ehci",
            "-device", "usb-storage,bus=ehci.0,drive=stick"};
  case PcDrive::FLOPPY:
    break;
  }
  return {"-drive", file + ",if=floppy,readonly=on", "-boot", "a"};
}

std::string boot_qemu(const PcMachine& machine, const std::string& floppy,
                      const std::string& folder, const BootLayout& layout, PcDrive drive,
                      const std::string& blkdebug, Clock::time_point deadline) {
  // A software CPU, never KVM; QMP on standard input and output is how the
  // test reads memory once the boot code says it is done.
  std::vector<std::string> argv{"qemu-system-i386", "-accel", "tcg"};
  const std::vector<std::string> attached = qemu_drive(floppy, drive, blkdebug);
  argv.insert(argv.end(), attached.begin(), attached.end());
  for (const char* option :
       {"-display", "none", "-no-reboot", "-nic", "none", "-serial", "none", "-parallel", "none",
        "-monitor", "none", "-qmp", "stdio", "-debugcon", "file:DEBUGCON.TXT"}) {
    argv.emplace_back(option);
  }
  argv.insert(argv.end(), machine.options.begin(), machine.options.end());
  write_file(folder + "/DEBUGCON.TXT", "");
  Child child = spawn(argv, folder, "", "qemu.log");
  if (child.pid < 0) {
    return "cannot start qemu-system-i386";
  }
  std::string pending;
  const bool reported = wait_for_line(child, folder + "/DEBUGCON.TXT", deadline);
  // The cells, the cursor and the program's segment, then a key: the boot
  // code restarts the PC, and QEMU, told not to reboot, ends. Each command
  // is answered only once it is done.
  const std::vector<std::string> commands{
      std::string(R"({"execute": "qmp_capabilities"})") + "\n",
      pmemsave(SCREEN_ADDRESS, SCREEN_BYTES, folder + "/cells.bin"),
      pmemsave(CURSOR_ADDRESS, 2, folder + "/cursor.bin"),
      pmemsave(std::uint32_t{layout.program_segment} * 16, SEGMENT_BYTES, folder + "/SEGMENT.BIN"),
      std::string(
          R"({"execute": "send-key", "arguments": {"keys": [{"type": "qcode", "data": "ret"}]}})") +
          "\n"};
  std::string failure;
  if (!reported) {
    failure = Clock::now() < deadline
                  ? "QEMU ended first; see qemu.log"
                  : "the boot code reported no end on its debug console in time";
  } else if (qmp(child, "", pending, deadline).find("\"QMP\"") == std::string::npos) {
    failure = "QEMU did not greet on QMP";
  } else {
    for (const std::string& command : commands) {
      if (qmp(child, command, pending, deadline).find("\"return\"") == std::string::npos) {
        failure = "QEMU did not answer " + command;
        break;
      }
    }
  }
  if (!reap(child, deadline) && failure.empty()) {
    failure = "the PC did not restart on a key";
  }
  return failure;
}

std::string boot_bochs(const PcMachine& machine, const std::string& floppy,
                       const std::string& folder, const BootLayout& layout,
                       Clock::time_point deadline) {
  // Debian's Bochs draws its screen on a terminal (the term library, on a
  // pseudo-terminal of its own) and has its debugger built in: it stops
  // where the boot code waits for a key and writes out the memory there.
  std::string config = "megs: 16\n"
                       "floppya: 1_44=\"" +
                       floppy +
                       "\", status=inserted, write_protected=1\n"
                       "boot: floppy\n"
                       "display_library: term\n"
                       "port_e9_hack: enabled=1\n"
                       "clock: sync=none, time0=1\n"
                       "mouse: enabled=0\n"
                       "log: bochs.log\n"
                       "panic: action=fatal\n";
  for (const std::string& line : machine.options) {
    config += line + "\n";
  }
  write_file(folder + "/bochsrc", config);
  const auto hex = [](std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return std::string(text);
  };
  write_file(folder + "/commands",
             "lb " + hex(layout.wait_key) + "\nc\n" +                        //
                 "writemem \"cells.bin\" " + hex(SCREEN_ADDRESS) + " " +     //
                 std::to_string(SCREEN_BYTES) + "\n" +                       //
                 "writemem \"cursor.bin\" " + hex(CURSOR_ADDRESS) + " 2\n" + //
                 "writemem \"SEGMENT.BIN\" " + hex(std::uint32_t{layout.program_segment} * 16) +
                 " " + std::to_string(SEGMENT_BYTES) + "\nquit\n");
  Child child = spawn({"bochs", "-q", "-f", "bochsrc", "-rc", "commands"}, folder, "bochs.out",
                      "bochs.err", {"TERM=vt100"});
  if (child.pid < 0) {
    return "cannot start bochs";
  }
  if (!reap(child, deadline)) {
    return "Bochs did not reach the boot code's end in time";
  }
  // Port E9h shares Bochs's standard output with the debugger: the boot
  // code's text lies between the first instruction shown and the stop.
  const std::string out = read_file(folder + "/bochs.out");
  const std::size_t first = out.find("\n(0) [");
  const std::size_t from = first == std::string::npos ? first : out.find('\n', first + 1);
  const std::size_t stop = out.find("(0) Breakpoint 1,");
  if (from == std::string::npos || stop == std::string::npos || stop < from) {
    return "Bochs did not stop where the boot code waits for a key";
  }
  write_file(folder + "/DEBUGCON.TXT", out.substr(from + 1, stop - from - 1));
  return {};
}

} // namespace

const std::vector<PcMachine>& pc_machines() {
  using E = PcMachine::Emulator;
  const std::string lgpl = std::string("VGA,romfile=") + LGPL_VGABIOS;
  static const std::vector<PcMachine> machines{
      {"QemuSeaBios486", E::QEMU, {"-cpu", "486"}},
      {"QemuSeaBiosPentium", E::QEMU, {"-cpu", "pentium"}},
      {"QemuSeaBios", E::QEMU, {}},
      {"QemuLgplVgaBios486", E::QEMU, {"-vga", "none", "-device", lgpl, "-cpu", "486"}},
      {"QemuLgplVgaBiosPentium", E::QEMU, {"-vga", "none", "-device", lgpl, "-cpu", "pentium"}},
      {"QemuLgplVgaBios", E::QEMU, {"-vga", "none", "-device", lgpl}},
      {"Bochs",
       E::BOCHS,
       {"romimage: file=/usr/share/bochs/BIOS-bochs-latest",
        std::string("vgaromimage: file=") + LGPL_VGABIOS}},
  };
  return machines;
}

std::string boot_pc(const PcMachine& machine, const std::string& floppy_path,
                    const std::string& folder_path, const BootLayout& layout, PcDrive drive,
                    const std::string& blkdebug) {
  // The emulator runs in the folder.
  std::error_code error;
  std::filesystem::create_directories(folder_path, error);
  const std::string floppy = std::filesystem::absolute(floppy_path).string();
  const std::string folder = std::filesystem::absolute(folder_path).string();
  for (const char* file :
       {"SCREEN.BIN", "ERRLEVEL.TXT", "DEBUGCON.TXT", "SEGMENT.BIN", "cells.bin", "cursor.bin"}) {
    unlink((folder + "/" + file).c_str());
  }
  const Clock::time_point deadline = Clock::now() + RUN_BOUND;
  if (machine.emulator == PcMachine::Emulator::BOCHS && drive != PcDrive::FLOPPY) {
    return "these tests boot Bochs from a floppy only";
  }
  if (!blkdebug.empty() &&
      (machine.emulator != PcMachine::Emulator::QEMU || drive == PcDrive::FLOPPY)) {
    return "only QEMU's hard disk and stick read through blkdebug";
  }
  std::string failure =
      machine.emulator == PcMachine::Emulator::QEMU
          ? boot_qemu(machine, floppy, folder, layout, drive,
                      blkdebug.empty() ? blkdebug : std::filesystem::absolute(blkdebug).string(),
                      deadline)
          : boot_bochs(machine, floppy, folder, layout, deadline);
  if (!failure.empty()) {
    return failure;
  }
  const std::string cursor = read_file(folder + "/cursor.bin");
  const std::string cells = read_file(folder + "/cells.bin");
  if (cursor.size() != 2 || cells.size() != SCREEN_BYTES) {
    return "the emulator wrote no screen";
  }
  write_file(folder + "/SCREEN.BIN", cursor + cells);
  std::smatch code;
  const std::string debug = read_file(folder + "/DEBUGCON.TXT");
  if (std::regex_search(debug, code, std::regex("return code ([0-9]+)\n"))) {
    write_file(folder + "/ERRLEVEL.TXT", code[1].str());
  }
  return {};
}
