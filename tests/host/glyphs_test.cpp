// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <iconv.h>
#include <string>

#include "platform/host/glyphs.h"

namespace {

std::string shown(unsigned char character) {
  const TerminalBytes out = terminal_bytes(character);
  return {reinterpret_cast<const char*>(out.bytes), out.length};
}

// glibc's own code page 437, as UTF-8: an oracle that shares nothing with
// the table under test.
std::string cp437_by_iconv(iconv_t to_utf8, unsigned char character) {
  char in[1] = {static_cast<char>(character)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  if (iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return "(iconv cannot convert it)";
  }
  return {out, sizeof out - out_left};
}

TEST(TerminalBytes, AgreesWithIconvFrom20hToFFh) {
  const iconv_t to_utf8 = iconv_open("UTF-8", "CP437");
  ASSERT_NE(reinterpret_cast<std::intptr_t>(to_utf8), -1) << "glibc has no CP437";
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) {
      continue; // a control to iconv; the PC draws a house
    }
    EXPECT_EQ(shown(static_cast<unsigned char>(code)),
              cp437_by_iconv(to_utf8, static_cast<unsigned char>(code)))
        << "code " << std::hex << code;
  }
  iconv_close(to_utf8);
}

// Below 20h and at 7Fh iconv knows only controls; the PC draws glyphs.
struct Glyph {
  unsigned char character;
  const char* utf8;
  friend void PrintTo(const Glyph& g, std::ostream* os) { *os << unsigned{g.character}; }
};

class TerminalBytesFor : public testing::TestWithParam<Glyph> {};

TEST_P(TerminalBytesFor, Character) {
  EXPECT_EQ(shown(GetParam().character), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(ControlsAndPcGlyphs, TerminalBytesFor,
                         testing::Values(Glyph{0x07, "\a"}, Glyph{0x08, "\b"}, Glyph{0x0A, "\n"},
                                         Glyph{0x0D, "\r"}, Glyph{0x00, " "}, Glyph{0x01, "\u263A"},
                                         Glyph{0x09, "\u25CB"}, Glyph{0x0C, "\u2640"},
                                         Glyph{0x1B, "\u2190"}, Glyph{0x1F, "\u25BC"},
                                         Glyph{0x7F, "\u2302"}));

// Only the four teletype controls may reach the terminal as control bytes:
// nothing else below 20h, no DEL, and no C1 control from a UTF-8 sequence.
TEST(TerminalBytes, NoOtherCodeReachesTheTerminalAsAControl) {
  for (unsigned code = 0; code < 256; ++code) {
    const std::string bytes = shown(static_cast<unsigned char>(code));
    ASSERT_FALSE(bytes.empty()) << code;
    if (code == 0x07 || code == 0x08 || code == 0x0A || code == 0x0D) {
      EXPECT_TRUE(is_teletype_control(static_cast<unsigned char>(code))) << code;
      continue;
    }
    EXPECT_FALSE(is_teletype_control(static_cast<unsigned char>(code))) << code;
    for (const char byte : bytes) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "code " << code << " gives byte " << unsigned{b};
    }
    // A code point in U+0080..U+009F would be a C1 control, whose UTF-8 form
    // starts with C2h followed by 80h..9Fh.
    EXPECT_FALSE(bytes.size() == 2 && static_cast<unsigned char>(bytes[0]) == 0xC2 &&
                 static_cast<unsigned char>(bytes[1]) < 0xA0)
        << code;
  }
}

} // namespace
