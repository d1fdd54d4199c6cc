// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "guarded_text.h"
#include "recording_platform.h"

namespace {

class Console : public testing::Test {
protected:
  void SetUp() override { clear_recording(); }
};

TEST_F(Console, NewlineIsLineFeedThenCarriageReturn) {
  NEWLINE();
  EXPECT_EQ(recorded_calls(), teletype_calls("\n\r"));
}

struct MsgdispCase {
  const char* name;
  friend void PrintTo(const MsgdispCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
  std::string shown;
};

class Msgdisp : public testing::TestWithParam<MsgdispCase> {
protected:
  void SetUp() override { clear_recording(); }
};

TEST_P(Msgdisp, WritesTheTextThenEndsTheLine) {
  const GuardedText guarded(GetParam().text);
  MSGDISP(guarded.text());
  EXPECT_EQ(recorded_calls(), teletype_calls(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Msgdisp,
    testing::Values(MsgdispCase{"OneCharacter", "X", "X\n\r"},
                    MsgdispCase{"FifteenCharacters", "THE #3 MESSAGE.", "THE #3 MESSAGE.\n\r"},
                    MsgdispCase{"EmptyGivesOnlyTheLineEnd", "", "\n\r"},
                    MsgdispCase{"ControlCodesPassUnchanged", "\a\b\t\x1B\r\n\x7F\xFF",
                                "\a\b\t\x1B\r\n\x7F\xFF\n\r"}),
    [](const testing::TestParamInfo<MsgdispCase>& info) { return info.param.name; });

TEST_F(Console, OutcharHandsEveryCodeOverUnchanged) {
  std::vector<ServiceCall> expected;
  for (unsigned code = 0; code < 256; ++code) {
    OUTCHAR(static_cast<Character>(code));
    expected.push_back(teletype(static_cast<unsigned char>(code)));
  }
  EXPECT_EQ(recorded_calls(), expected);
}

TEST_F(Console, ClrscrIsOneFunction20hRequestAndWritesNothing) {
  CLRSCR();
  EXPECT_EQ(recorded_calls(), (std::vector<ServiceCall>{{VIDEO_INTERRUPT, 0x2000, std::nullopt}}));
}

} // namespace
