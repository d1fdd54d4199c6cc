// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// What an instruction does to the flow of control, the stack and the ports,
// read from Capstone's mnemonic and the instruction's bytes: the one place
// the recorder, the terminal view and the recording's code ask it.
enum class Flow { None, Call, Ret, Jmp, Jcc, Int, Iret };

struct InstructionKind {
  Flow flow = Flow::None;
  // Words pushed: a far call's two. An INT's frame is not among them: the
  // model BIOS and DOS answer in place, and the recording gives the frame.
  unsigned pushes = 0;
  unsigned pops = 0; // words popped: a far return's two, an IRET's three
  bool far = false;  // it loads CS: a far call, jump or return, an IRET
  // INT n's n, INT3's 3, INTO's 4.
  std::optional<std::uint8_t> interrupt;
  // IN or OUT: the port where the instruction holds it, else from DX.
  std::optional<std::uint8_t> fixed_port;
  bool port_from_dx = false;
};

InstructionKind kind_of(std::string_view mnemonic, std::span<const std::uint8_t> bytes);

// The recording's name of a flow: "call", "ret", "jmp", "jcc", "int", "iret", "none".
const char* flow_name(Flow flow);
