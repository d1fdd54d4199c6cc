// SPDX-License-Identifier: MIT
#include "why_location.h"

#include <array>
#include <cctype>

#include "access_facts.h"
#include "hex_text.h"
#include "input_file.h"
#include "trace_error.h"

namespace {

constexpr std::size_t MOST_STEP_DIGITS = 9;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// What a refusal quotes of the user's text: printable, and not a page long.
std::string quoted(std::string_view text) {
  constexpr std::size_t MOST = 40;
  const std::string shown = printable(text.substr(0, MOST));
  return "'" + shown + (text.size() > MOST ? "...'" : "'");
}

const char* const SYNTAX = "a register (AL, SI), a flag (ZF), SEGMENT:OFFSET in hex (B800:0000) or "
                           "screen:ROW,COL[:attr], then @STEP if you like";

[[noreturn]] void refuse(std::string_view asked, const std::string& why) {
  throw TraceError("--why " + quoted(asked) + ": " + why);
}

std::optional<std::uint32_t> number_of(std::string_view digits, int base, std::size_t most) {
  if (digits.empty() || digits.size() > most) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                          : -1;
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<Location> register_or_flag(const std::string& name) {
  for (std::uint32_t part = 0; part <= static_cast<std::uint32_t>(RegisterPart::IP); ++part) {
    if (name == register_part_name(static_cast<RegisterPart>(part))) {
      return register_location(static_cast<RegisterPart>(part));
    }
  }
  for (const Flag flag : ALL_FLAGS) {
    if (name == flag_name(flag)) {
      return flag_location(flag);
    }
  }
  return std::nullopt;
}

ScreenCell parse_cell(std::string_view asked, std::string_view cell) {
  ScreenCell parsed;
  const std::string lowered = upper(cell);
  std::string_view rest = cell;
  if (lowered.ends_with(":ATTR")) {
    parsed.attribute = true;
    rest.remove_suffix(5);
  }
  const std::size_t comma = rest.find(',');
  const auto row = number_of(rest.substr(0, comma), 10, 4);
  const auto column =
      comma == std::string_view::npos ? std::nullopt : number_of(rest.substr(comma + 1), 10, 4);
  if (!row || !column) {
    refuse(asked, "a cell is screen:ROW,COL in decimal, or screen:ROW,COL:attr for its attribute");
  }
  if (*row >= SCREEN_ROWS || *column >= SCREEN_COLUMNS) {
    refuse(asked, "the screen has 80x25 cells, rows 0-24 and columns 0-79");
  }
  parsed.row = static_cast<int>(*row);
  parsed.column = static_cast<int>(*column);
  return parsed;
}

} // namespace

WhyQuestion parse_why(std::string_view text) {
  WhyQuestion question;
  std::string_view where = text;
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view digits = text.substr(at + 1);
    const auto step = number_of(digits, 10, MOST_STEP_DIGITS);
    if (!step) {
      refuse(text, "@STEP is a step's number in decimal, from 1");
    }
    if (*step == 0) {
      refuse(text, "steps count from 1");
    }
    question.step = *step;
    where = text.substr(0, at);
  }
  const std::string name = upper(where);
  if (name.starts_with("SCREEN:")) {
    const ScreenCell cell = parse_cell(text, where.substr(7));
    question.cell = cell;
    question.location = {Location::Kind::Memory,
                         TEXT_SCREEN + static_cast<std::uint32_t>(cell.row * SCREEN_COLUMNS * 2 +
                                                                  cell.column * 2 +
                                                                  (cell.attribute ? 1 : 0))};
    return question;
  }
  if (const std::size_t colon = where.find(':'); colon != std::string_view::npos) {
    const auto segment = number_of(where.substr(0, colon), 16, 4);
    const auto offset = number_of(where.substr(colon + 1), 16, 4);
    if (!segment || !offset) {
      refuse(text, "a byte of memory is SEGMENT:OFFSET, each 1 to 4 hex digits");
    }
    question.location = {Location::Kind::Memory, (*segment << 4) + *offset};
    return question;
  }
  if (name == "IP") {
    refuse(text, "IP moves on at every step: ask for what a jump read, a flag or a register");
  }
  if (name == "AX" || name == "BX" || name == "CX" || name == "DX") {
    refuse(text, std::string("its halves are two locations: ask for ") + name[0] + "L or " +
                     name[0] + "H");
  }
  if (name == "FLAGS") {
    refuse(text, "name one flag: CF, PF, AF, ZF, SF, TF, IF, DF or OF");
  }
  if (const auto location = register_or_flag(name)) {
    question.location = *location;
    return question;
  }
  refuse(text, std::string("not a location; give ") + SYNTAX);
}

void check_step_in_run(const WhyQuestion& question, std::size_t steps) {
  if (question.step && *question.step > steps) {
    throw TraceError("--why asks for step " + std::to_string(*question.step) +
                     ", but the run has " + std::to_string(steps) + " steps");
  }
}

std::string memory_name(std::uint32_t address, std::uint16_t program_segment) {
  struct Segment {
    std::uint32_t segment;
    std::uint32_t end; // linear, one past the last byte named in it
  };
  const std::uint32_t program = std::uint32_t{program_segment} << 4;
  const std::array<Segment, 5> segments{{{0x0000, 0x400},
                                         {0x0040, 0x500},
                                         {program_segment, program + 0x10000},
                                         {0xB800, 0xC0000},
                                         {0xF000, 0x100000}}};
  for (const Segment& segment : segments) {
    const std::uint32_t start = segment.segment << 4;
    if (address >= start && address < segment.end) {
      return hex(segment.segment, 4).substr(0, 4) + ":" + hex(address - start, 4).substr(0, 4);
    }
  }
  return hex(address, 5);
}

std::string location_text(const Location& location, std::uint16_t program_segment) {
  return location.kind == Location::Kind::Memory ? memory_name(location.id, program_segment)
                                                 : location_name(location);
}

std::optional<ScreenCell> screen_cell_at(std::uint32_t address) {
  constexpr std::uint32_t PAGE = SCREEN_ROWS * SCREEN_COLUMNS * 2;
  if (address < TEXT_SCREEN || address >= TEXT_SCREEN + PAGE) {
    return std::nullopt;
  }
  const std::uint32_t at = address - TEXT_SCREEN;
  return ScreenCell{static_cast<int>(at / (SCREEN_COLUMNS * 2)),
                    static_cast<int>(at % (SCREEN_COLUMNS * 2) / 2), at % 2 == 1};
}

std::string cell_text(const ScreenCell& cell) {
  return std::string(cell.attribute ? "the attribute" : "the character") +
         " of screen:" + std::to_string(cell.row) + "," + std::to_string(cell.column);
}
