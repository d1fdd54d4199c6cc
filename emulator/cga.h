// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The part of an IBM Colour/Graphics Adapter that a BIOS's text-mode video
// code touches: the 6845 CRTC's index and data ports, the mode and colour
// registers and the status port. Its memory at B8000h is the PC's own.
class Cga {
public:
  static constexpr std::uint32_t MEMORY = 0xB8000;
  static constexpr std::uint32_t MEMORY_SIZE = 0x4000;
  static constexpr int COLUMNS = 80;
  static constexpr int ROWS = 25;

  // False for a port the card does not answer.
  bool write(std::uint16_t port, std::uint8_t value);
  std::optional<std::uint8_t> read(std::uint16_t port);

  // The cursor's offset in characters, from CRTC registers 14 and 15.
  std::uint16_t cursor() const;
  std::uint8_t mode_register() const { return mode; }
  std::uint8_t colour_register() const { return colour; }

private:
  std::uint8_t index = 0;
  std::array<std::uint8_t, 18> crtc{};
  std::uint8_t mode = 0;
  std::uint8_t colour = 0;
  std::uint32_t status_reads = 0;
};

// What a port of the card is, as a reader is told: "the CGA's status";
// none for a port the card does not answer.
const char* cga_port_name(std::uint16_t port);

// The status port's retrace, the same on every run: the beam moves on by
// one step at each read of the port, not with time. Horizontal retrace
// (bit 0) is on at every other read; vertical retrace (bit 3, with bit 0)
// on for the last STATUS_VERTICAL of every STATUS_FRAME reads.
inline constexpr std::uint32_t STATUS_FRAME = 64;
inline constexpr std::uint32_t STATUS_VERTICAL = 4;
std::uint8_t cga_status(std::uint32_t read_number);

// The 80x25 text page at the start of video memory, a string per row, the
// characters alone.
std::vector<std::string> text_rows(const std::vector<std::uint8_t>& video_memory);
