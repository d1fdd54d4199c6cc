// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>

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

// Where and how DOS starts the image: the load segment, and whether the
// BIOS is careless and the start junk.
struct Load {
  const char* name;
  std::uint16_t segment;
  bool careless;
  std::uint32_t seed;
};

PcSetup setup_for(Processor processor, const Load& load) {
  return {load.segment, processor, load.careless, load.careless, load.seed};
}

// A run that stayed within its bounds, ended through DOS, and left every
// byte of the image as it was loaded.
PcRun clean_run(const PcSetup& setup) {
  PcRun run = run_image(read_image(ALPHAMSG_COM), ALPHAMSG_LAYOUT, setup);
  EXPECT_EQ(run.fault, "");
  EXPECT_TRUE(run.ended);
  EXPECT_TRUE(run.image_unchanged);
  return run;
}

// The image is 8086 code: every 8086-family processor runs all of it, and
// on the 8086 model any instruction the 8086 lacks is a fault.
class Image : public testing::TestWithParam<std::tuple<Processor, Load>> {};

TEST_P(Image, MakesTheExpectedCallsWithinItsOwnStack) {
  const auto& [processor, load] = GetParam();
  const PcRun run = clean_run(setup_for(processor, load));
  EXPECT_EQ(run.dos_output, "");
  const std::vector<ServiceCall> expected = expected_run();
  EXPECT_EQ(as_the_program_sets_them(run.calls, expected), expected);
}

// "On8086Segment0800": the processor's name, less what a test name cannot hold.
std::string test_name(Processor processor, const Load& load) {
  std::string name = "On";
  for (const char c : processor_name(processor)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    }
  }
  return name + load.name;
}

INSTANTIATE_TEST_SUITE_P(
    Processors, Image,
    testing::Combine(testing::Values(Processor::I8086, Processor::I80286, Processor::I80386,
                                     Processor::I80386Virtual8086),
                     testing::Values(Load{"Segment0800", 0x0800, false, 1},
                                     Load{"Segment1234", 0x1234, false, 1},
                                     Load{"Segment7FF0", 0x7FF0, false, 1},
                                     Load{"Segment9000", 0x9000, false, 1},
                                     Load{"CarelessBiosAndJunk0800", 0x0800, true, 11},
                                     Load{"CarelessBiosAndJunk2345", 0x2345, true, 22},
                                     Load{"CarelessBiosAndJunk9000", 0x9000, true, 33},
                                     Load{"CarelessBiosAndJunk9000Again", 0x9000, true, 44})),
    [](const testing::TestParamInfo<std::tuple<Processor, Load>>& info) {
      return test_name(std::get<0>(info.param), std::get<1>(info.param));
    });

TEST(ImageLayout, ReservesA1024ByteStackOutsideTheImage) {
  EXPECT_EQ(ALPHAMSG_LAYOUT.stack_top - ALPHAMSG_LAYOUT.stack_bottom, 1024U);
  EXPECT_GE(ALPHAMSG_LAYOUT.stack_bottom, ALPHAMSG_LAYOUT.image_end);
}

// Deterministic budgets: bytes of the image, instructions it executes on an
// 8086, and its own deepest stack use.
TEST(ImageBudget, StaysWithinSizeInstructionsAndStack) {
  const std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  PcSetup on_8086;
  on_8086.processor = Processor::I8086;
  const PcRun run = run_image(image, ALPHAMSG_LAYOUT, on_8086);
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
