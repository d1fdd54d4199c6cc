// SPDX-License-Identifier: MIT
#include "cga.h"

namespace {

constexpr std::uint16_t CRTC_INDEX = 0x3D4;
constexpr std::uint16_t CRTC_DATA = 0x3D5;
constexpr std::uint16_t MODE = 0x3D8;
constexpr std::uint16_t COLOUR = 0x3D9;
constexpr std::uint16_t STATUS = 0x3DA;
constexpr std::uint8_t CURSOR_HIGH = 14;
constexpr std::uint8_t CURSOR_LOW = 15;
constexpr std::uint8_t HORIZONTAL_RETRACE = 0x01;
constexpr std::uint8_t VERTICAL_RETRACE = 0x08;
// The 6845's index register has five bits.
constexpr std::uint8_t INDEX_MASK = 0x1F;

} // namespace

const char* cga_port_name(std::uint16_t port) {
  switch (port) {
  case CRTC_INDEX:
    return "the CGA's CRTC index";
  case CRTC_DATA:
    return "the CGA's CRTC data";
  case MODE:
    return "the CGA's mode control";
  case COLOUR:
    return "the CGA's colour select";
  case STATUS:
    return "the CGA's status";
  default:
    return nullptr;
  }
}

bool Cga::write(std::uint16_t port, std::uint8_t value) {
  switch (port) {
  case CRTC_INDEX:
    index = value & INDEX_MASK;
    return true;
  case CRTC_DATA:
    // Registers past 17 do not exist; a write to one goes nowhere.
    if (index < crtc.size()) {
      crtc[index] = value;
    }
    return true;
  case MODE:
    mode = value;
    return true;
  case COLOUR:
    colour = value;
    return true;
  default:
    return false;
  }
}

std::optional<std::uint8_t> Cga::read(std::uint16_t port) {
  switch (port) {
  case CRTC_DATA:
    // Of the registers a program may read, the 6845 answers the cursor's
    // and the light pen's; the others read as zero here.
    return index < crtc.size() ? crtc[index] : 0;
  case STATUS:
    return cga_status(status_reads++);
  default:
    return std::nullopt;
  }
}

std::uint16_t Cga::cursor() const {
  return static_cast<std::uint16_t>(crtc[CURSOR_HIGH] << 8 | crtc[CURSOR_LOW]);
}

std::uint8_t cga_status(std::uint32_t read_number) {
  const std::uint32_t at = read_number % STATUS_FRAME;
  if (at >= STATUS_FRAME - STATUS_VERTICAL) {
    return VERTICAL_RETRACE | HORIZONTAL_RETRACE;
  }
  return (at % 2 == 1) ? HORIZONTAL_RETRACE : 0;
}

std::vector<std::string> text_rows(const std::vector<std::uint8_t>& video_memory) {
  std::vector<std::string> rows;
  for (int row = 0; row < Cga::ROWS; ++row) {
    std::string text;
    for (int column = 0; column < Cga::COLUMNS; ++column) {
      const std::size_t at = 2 * static_cast<std::size_t>(row * Cga::COLUMNS + column);
      text += at < video_memory.size() ? static_cast<char>(video_memory[at]) : ' ';
    }
    rows.push_back(text);
  }
  return rows;
}
