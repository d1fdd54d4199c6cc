// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dos_budget.h"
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

// A run that stayed within its bounds, ended through DOS, and left every
// byte of the image as it was loaded.
PcRun clean_run(const PcSetup& setup) {
  PcRun run = run_image(read_image(ALPHAMSG_COM), ALPHAMSG_LAYOUT, setup);
  EXPECT_EQ(run.fault, "");
  EXPECT_TRUE(run.ended);
  EXPECT_TRUE(run.image_unchanged);
  return run;
}

class Image : public testing::TestWithParam<Setup> {};

TEST_P(Image, MakesTheExpectedCallsWithinItsOwnStack) {
  const PcRun run = clean_run(GetParam().pc);
  EXPECT_EQ(run.dos_output, "");
  const std::vector<ServiceCall> expected = expected_run();
  EXPECT_EQ(as_the_program_sets_them(run.calls, expected), expected);
}

PcSetup at(std::uint16_t segment, Processor processor = Processor::I80386) {
  return {segment, processor, false, false, 1};
}

PcSetup careless_at(std::uint16_t segment, std::uint32_t seed,
                    Processor processor = Processor::I80386) {
  return {segment, processor, true, true, seed};
}

INSTANTIATE_TEST_SUITE_P(
    Loads, Image,
    testing::Values(Setup{"Segment0800", at(0x0800)}, Setup{"Segment1234", at(0x1234)},
                    Setup{"Segment7FF0", at(0x7FF0)}, Setup{"Segment9000", at(0x9000)},
                    Setup{"CarelessBiosAndJunk0800", careless_at(0x0800, 11)},
                    Setup{"CarelessBiosAndJunk2345", careless_at(0x2345, 22)},
                    Setup{"CarelessBiosAndJunk9000", careless_at(0x9000, 33)},
                    Setup{"CarelessBiosAndJunk9000Again", careless_at(0x9000, 44)},
                    Setup{"Virtual8086Mode", at(0x1234, Processor::I80386Virtual8086)},
                    Setup{"Virtual8086ModeCarelessBios",
                          careless_at(0x2345, 55, Processor::I80386Virtual8086)}),
    [](const testing::TestParamInfo<Setup>& info) { return info.param.name; });

// Before the 80386 the program must say so and end, and run nothing the
// processor lacks on the way.
class OlderProcessor : public testing::TestWithParam<Setup> {};

TEST_P(OlderProcessor, IsToldItIsTooOldAndEndsWithReturnCode1) {
  const PcRun run = clean_run(GetParam().pc);
  EXPECT_EQ(run.dos_output, "ALPHAMSG needs an 80386 or later.\r\n");
  ASSERT_EQ(run.calls.size(), 2U) << "only DOS function 09h and then 4Ch";
  EXPECT_EQ(run.calls[0].interrupt, DOS_INTERRUPT);
  EXPECT_EQ(run.calls[0].ax >> 8, 0x09);
  EXPECT_EQ(run.calls[1].interrupt, DOS_INTERRUPT);
  EXPECT_EQ(run.calls[1].ax, 0x4C01);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, OlderProcessor,
    testing::Values(Setup{"I8086", at(0x1234, Processor::I8086)},
                    Setup{"I8086WithJunk", careless_at(0x0800, 66, Processor::I8086)},
                    Setup{"I80286", at(0x1234, Processor::I80286)},
                    Setup{"I80286WithJunk", careless_at(0x9000, 77, Processor::I80286)}),
    [](const testing::TestParamInfo<Setup>& info) { return info.param.name; });

TEST(ImageLayout, ReservesA1024ByteStackOutsideTheImage) {
  EXPECT_EQ(ALPHAMSG_LAYOUT.stack_top - ALPHAMSG_LAYOUT.stack_bottom, 1024U);
  EXPECT_GE(ALPHAMSG_LAYOUT.stack_bottom, ALPHAMSG_LAYOUT.image_end);
}

// Deterministic budgets: bytes of the image, instructions it executes on an
// 80386, and its own deepest stack use.
TEST(ImageBudget, StaysWithinSizeInstructionsAndStack) {
  const std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  const PcRun run = run_image(image, ALPHAMSG_LAYOUT, {});
  ASSERT_EQ(run.fault, "");
  EXPECT_LE(image.size(), DOS_BUDGET.image_bytes);
  EXPECT_LE(run.instructions, DOS_BUDGET.instructions);
  EXPECT_LE(run.peak_stack_bytes, DOS_BUDGET.stack_bytes);
}

} // namespace

// The emulated PC itself: a program that reads back a stack slot it gave up
// before a BIOS call reads what the BIOS left there, and that is a fault.
TEST(EmulatedPc, FaultsAReadOfStackTheBiosMayHaveOverwritten) {
  const std::vector<std::uint8_t> program = {
      0xBC, 0x14, 0x02, // mov sp, 0214h
      0x50, 0x58,       // push ax; pop ax
      0xB4, 0x0E,       // mov ah, 0Eh
      0xCD, 0x10,       // int 10h
      0x83, 0xEC, 0x02, // sub sp, 2
      0x5B,             // pop bx: the slot of the push, given up before the call
      0xB8, 0x00, 0x4C, // mov ax, 4C00h
      0xCD, 0x21,       // int 21h
  };
  const ImageLayout layout{0x112, 0x114, 0x214};
  PcSetup tidy;
  EXPECT_EQ(run_image(program, layout, tidy).fault, "");
  PcSetup careless;
  careless.careless_bios = true;
  EXPECT_NE(run_image(program, layout, careless).fault.find("neither the image nor written by it"),
            std::string::npos);
}
