// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where each value a step wrote came from: the locations the step read to
// make it, each with the step that last wrote that location, so that a
// reader follows a value back through the run without working anything out.

// The registers as the code uses them: AX to DX as their byte halves, the
// others whole. IP is a location only where a jump, call, return or INT
// reads something to choose where the run goes.
enum class RegisterPart : std::uint8_t {
  AL,
  AH,
  BL,
  BH,
  CL,
  CH,
  DL,
  DH,
  SI,
  DI,
  BP,
  SP,
  CS,
  DS,
  ES,
  SS,
  IP
};

enum class Flag : std::uint8_t { CF, PF, AF, ZF, SF, TF, IF, DF, OF };

// A register part, a flag, or a byte of memory at a linear address.
struct Location {
  enum class Kind : std::uint8_t { Register, Flag, Memory };
  Kind kind = Kind::Register;
  std::uint32_t id = 0; // a RegisterPart, a Flag, or the linear address

  friend bool operator==(const Location&, const Location&) = default;
};

// The step that last wrote a location before the step that reads it, or what
// set it before the first step.
struct Writer {
  enum class Kind : std::uint8_t {
    ProgramStep, // step: the program's step, counting from 1
    BiosStep,  // step: the program's step whose call it is in; bios_step: an index into bios_steps
    Image,     // a byte of the image as DOS loaded it
    Loader,    // DOS's loader: the registers at the start, the PSP
    BiosSetup, // the BIOS's own set-up: its data area, the vectors, video memory
  };
  Kind kind = Kind::Loader;
  std::size_t step = 0;
  std::size_t bios_step = 0;

  friend bool operator==(const Writer&, const Writer&) = default;
};

// One thing a written value was made from.
struct Input {
  enum class Kind : std::uint8_t {
    Read,     // location as it stood before the step, last written by writer
    Constant, // a constant in the instruction: value
    Port,     // a value read from a port: value is the port
  };
  Kind kind = Kind::Read;
  Location location;
  Writer writer;
  std::uint16_t value = 0;

  friend bool operator==(const Input&, const Input&) = default;
};

// One location a step wrote, and what it was made from: the value's inputs
// apart from those that chose the address it went to (ES:DI for stosb).
struct Derivation {
  Location written;
  std::vector<Input> value;
  std::vector<Input> address;
};

// The registers and flags an instruction reads and writes, whatever its
// operands' values; memory is in each step's reads and writes.
struct AccessFacts {
  std::vector<Location> reads;
  std::vector<Location> writes;
};
