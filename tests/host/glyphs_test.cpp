#include <gtest/gtest.h>

#include <string>

#include "platform/host/glyphs.h"

namespace {

std::string shown(unsigned char character) {
  const TerminalBytes out = terminal_bytes(character);
  return {reinterpret_cast<const char*>(out.bytes), out.length};
}

struct Glyph {
  unsigned char character;
  const char* utf8;
  friend void PrintTo(const Glyph& g, std::ostream* os) { *os << unsigned{g.character}; }
};

class TerminalBytesFor : public testing::TestWithParam<Glyph> {};

TEST_P(TerminalBytesFor, Character) {
  EXPECT_EQ(shown(GetParam().character), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(CodePage437, TerminalBytesFor,
                         testing::Values(Glyph{0x07, "\a"}, Glyph{0x08, "\b"}, Glyph{0x0A, "\n"},
                                         Glyph{0x0D, "\r"}, Glyph{0x00, " "}, Glyph{0x20, " "},
                                         Glyph{'A', "A"}, Glyph{'~', "~"}, Glyph{0x01, "\u263A"},
                                         Glyph{0x09, "\u25CB"}, Glyph{0x1B, "\u2190"},
                                         Glyph{0x7F, "\u2302"}, Glyph{0x80, "\u00C7"},
                                         Glyph{0x9B, "\u00A2"}, Glyph{0xB3, "\u2502"},
                                         Glyph{0xDB, "\u2588"}, Glyph{0xE1, "\u00DF"},
                                         Glyph{0xFF, "\u00A0"}));

// Only the four teletype controls may reach the terminal as control bytes:
// nothing else below 20h, no DEL, and no C1 control from a UTF-8 sequence.
TEST(TerminalBytes, NoOtherCodeReachesTheTerminalAsAControl) {
  for (unsigned code = 0; code < 256; ++code) {
    const std::string bytes = shown(static_cast<unsigned char>(code));
    ASSERT_FALSE(bytes.empty()) << code;
    if (code == 0x07 || code == 0x08 || code == 0x0A || code == 0x0D) {
      continue;
    }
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
