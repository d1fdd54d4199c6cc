#include <gtest/gtest.h>

#include "emulated_pc.h"
#include "fixture/expected_run.h"
#include "image_layout.h"

namespace {

// The emulated BIOS sees BX on every call; a call the program makes without
// setting BX may find anything there, so only the BX it sets is compared.
std::vector<ServiceCall> as_the_program_sets_them(std::vector<ServiceCall> calls,
                                                  const std::vector<ServiceCall>& expected) {
  for (std::size_t i = 0; i < calls.size() && i < expected.size(); ++i) {
    if (!expected[i].bx) {
      calls[i].bx.reset();
    }
  }
  return calls;
}

struct Setup {
  const char* name;
  PcSetup pc;
  friend void PrintTo(const Setup& s, std::ostream* os) { *os << s.name; }
};

class Image : public testing::TestWithParam<Setup> {};

TEST_P(Image, MakesTheExpectedCallsWithinItsOwnStack) {
  const PcRun run = run_image(read_image(ALPHAMSG_COM), ALPHAMSG_LAYOUT, GetParam().pc);
  EXPECT_EQ(run.fault, "");
  EXPECT_TRUE(run.ended);
  const std::vector<ServiceCall> expected = expected_run();
  EXPECT_EQ(as_the_program_sets_them(run.calls, expected), expected);
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.back().ax & 0xFF, 0) << "return code";
}

PcSetup at(std::uint16_t segment, bool careless, std::uint32_t seed = 1) {
  return {segment, careless, careless, seed};
}

INSTANTIATE_TEST_SUITE_P(Loads, Image,
                         testing::Values(Setup{"Segment0800", at(0x0800, false)},
                                         Setup{"Segment1234", at(0x1234, false)},
                                         Setup{"Segment7FF0", at(0x7FF0, false)},
                                         Setup{"Segment9000", at(0x9000, false)},
                                         Setup{"CarelessBiosAndJunk0800", at(0x0800, true, 11)},
                                         Setup{"CarelessBiosAndJunk2345", at(0x2345, true, 22)},
                                         Setup{"CarelessBiosAndJunk9000", at(0x9000, true, 33)},
                                         Setup{"CarelessBiosAndJunk9000Again",
                                               at(0x9000, true, 44)}),
                         [](const testing::TestParamInfo<Setup>& info) { return info.param.name; });

TEST(ImageLayout, ReservesA1024ByteStackOutsideTheImage) {
  EXPECT_EQ(ALPHAMSG_LAYOUT.stack_top - ALPHAMSG_LAYOUT.stack_bottom, 1024U);
  EXPECT_GE(ALPHAMSG_LAYOUT.stack_bottom, ALPHAMSG_LAYOUT.image_end);
}

// Deterministic budgets: bytes of the image, instructions it executes, and
// its own deepest stack use, which leaves the rest of its 1,024 bytes to
// the BIOS and the interrupts that run inside it.
TEST(ImageBudget, StaysWithinSizeInstructionsAndStack) {
  const std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  const PcRun run = run_image(image, ALPHAMSG_LAYOUT, {});
  ASSERT_EQ(run.fault, "");
  EXPECT_LE(image.size(), 224U);
  EXPECT_LE(run.instructions, 1100U);
  EXPECT_LE(run.peak_stack_bytes, 48U);
}

} // namespace
