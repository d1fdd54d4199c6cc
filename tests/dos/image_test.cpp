// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>

#include "dos_budget.h"
#include "emulated_pc.h"
#include "fixture/expected_run.h"
#include "image_layout.h"

namespace {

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

const Load LOADS[] = {
    {"Segment0800", 0x0800, false, 1},
    {"Segment1234", 0x1234, false, 1},
    {"Segment7FF0", 0x7FF0, false, 1},
    {"Segment9000", 0x9000, false, 1},
    {"CarelessBiosAndJunk0800", 0x0800, true, 11},
    {"CarelessBiosAndJunk2345", 0x2345, true, 22},
    {"CarelessBiosAndJunk9000", 0x9000, true, 33},
    {"CarelessBiosAndJunk9000Again", 0x9000, true, 44},
};

INSTANTIATE_TEST_SUITE_P(Processors, Image,
                         testing::Combine(testing::Values(Processor::I8086, Processor::I80286,
                                                          Processor::I80386,
                                                          Processor::I80386Virtual8086),
                                          testing::ValuesIn(LOADS)),
                         [](const testing::TestParamInfo<std::tuple<Processor, Load>>& info) {
                           return test_name(std::get<0>(info.param), std::get<1>(info.param));
                         });

// DOS 1, on the PCs it shipped with: function 4Ch returns with AL=0, and the
// program must still end, by INT 20h or function 00h, right after it.
constexpr std::uint8_t DOS1_END_INTERRUPT = 0x20;

class ImageOnDos1 : public testing::TestWithParam<Load> {};

TEST_P(ImageOnDos1, EndsTheOldWayWhereFunction4ChReturns) {
  PcSetup setup = setup_for(Processor::I8086, GetParam());
  const PcRun on_dos2 = clean_run(setup);
  setup.dos = DosVersion::Dos1;
  const PcRun run = clean_run(setup);

  const std::vector<ServiceCall> expected = expected_run();
  ASSERT_EQ(run.calls.size(), expected.size() + 1);
  std::vector<ServiceCall> calls = run.calls;
  const ServiceCall end = calls.back();
  calls.pop_back();
  EXPECT_EQ(as_the_program_sets_them(calls, expected), expected);
  EXPECT_TRUE(end.interrupt == DOS1_END_INTERRUPT ||
              (end.interrupt == DOS_INTERRUPT && end.ax >> 8 == 0))
      << end;
  // Nothing runs between the call that returned and the end: at most the
  // end's own instructions, function 00h's being two.
  EXPECT_LE(run.instructions - on_dos2.instructions, 2U);
}

INSTANTIATE_TEST_SUITE_P(On8086, ImageOnDos1, testing::ValuesIn(LOADS),
                         [](const testing::TestParamInfo<Load>& info) {
                           return std::string(info.param.name);
                         });

TEST(ImageLayout, ReservesA1024ByteStackOutsideTheImage) {
  EXPECT_EQ(ALPHAMSG_LAYOUT.stack_top - ALPHAMSG_LAYOUT.stack_bottom, 1024U);
  EXPECT_GE(ALPHAMSG_LAYOUT.stack_bottom, ALPHAMSG_LAYOUT.image_end);
  // Whatever the image's length: an 8086 pushes to an odd address in two
  // bus cycles.
  EXPECT_EQ(ALPHAMSG_LAYOUT.stack_top % 2, 0U);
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

namespace {

// A small program for the models, with a stack of its own above it: it
// sets SP there, runs the body, and ends through DOS with AL as it left it.
PcRun run_on(Processor processor, std::vector<std::uint8_t> body,
             DosVersion dos = DosVersion::Dos2AndLater) {
  const auto image_end = static_cast<std::uint32_t>(COM_IMAGE_START + 3 + body.size() + 4);
  const ImageLayout layout{image_end, image_end, image_end + 0x40};
  const std::vector<std::uint8_t> end = {0xB4, 0x4C, 0xCD, 0x21}; // mov ah, 4Ch; int 21h
  std::vector<std::uint8_t> program;
  program.reserve(image_end - COM_IMAGE_START);
  program.push_back(0xBC); // mov sp, the stack's top
  program.push_back(static_cast<std::uint8_t>(layout.stack_top));
  program.push_back(static_cast<std::uint8_t>(layout.stack_top >> 8));
  program.insert(program.end(), body.begin(), body.end());
  program.insert(program.end(), end.begin(), end.end());
  PcSetup setup;
  setup.processor = processor;
  setup.dos = dos;
  return run_image(program, layout, setup);
}

// What code that tells processors apart would meet: FLAGS bits 12-15
// after 7000h is popped into them, and the machine status word's
// protection bit.
const std::vector<std::uint8_t> FLAGS_HIGH_NIBBLE = {
    0xB8, 0x00, 0x70, // mov ax, 7000h
    0x50, 0x9D,       // push ax; popf
    0x9C, 0x58,       // pushf; pop ax
    0x88, 0xE0,       // mov al, ah
    0x24, 0xF0,       // and al, 0F0h
};
const std::vector<std::uint8_t> PROTECTION_ENABLED = {
    0x0F, 0x01, 0xE0, // smsw ax
    0x24, 0x01,       // and al, 1
};

struct ModelCase {
  Processor processor;
  std::uint8_t flags_high_nibble;
  int protection_enabled; // -1: the processor has no SMSW
};

class ProcessorModel : public testing::TestWithParam<ModelCase> {};

TEST_P(ProcessorModel, ShowsFlagsAndMachineStatusAsTheProcessorDoes) {
  const ModelCase& model = GetParam();
  const PcRun flags = run_on(model.processor, FLAGS_HIGH_NIBBLE);
  ASSERT_EQ(flags.fault, "");
  ASSERT_TRUE(flags.ended);
  EXPECT_EQ(flags.calls.back().ax & 0xFF, model.flags_high_nibble);

  const PcRun status = run_on(model.processor, PROTECTION_ENABLED);
  if (model.protection_enabled < 0) {
    EXPECT_NE(status.fault.find("which an 8086 lacks"), std::string::npos) << status.fault;
  } else {
    ASSERT_EQ(status.fault, "");
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.calls.back().ax & 0xFF, model.protection_enabled);
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, ProcessorModel,
                         testing::Values(ModelCase{Processor::I8086, 0xF0, -1},
                                         ModelCase{Processor::I80286, 0x00, 0},
                                         ModelCase{Processor::I80386, 0x70, 0},
                                         ModelCase{Processor::I80386Virtual8086, 0x00, 1}),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                           return test_name(info.param.processor, Load{"", 0, false, 0});
                         });

// The DOS models, on small programs: each ends by the first way out its DOS
// takes, or shows that DOS 1 takes none of them.
struct DosCase {
  const char* name;
  DosVersion dos;
  std::vector<std::uint8_t> body;
  std::vector<std::uint16_t> calls_ax; // AX at each DOS call, in order
  bool ended;
};

const std::vector<std::uint8_t> FUNCTION_4CH_THEN_INT_20H = {
    0xB8, 0x05, 0x4C, // mov ax, 4C05h
    0xCD, 0x21,       // int 21h
    0xCD, 0x20,       // int 20h
};

class DosModel : public testing::TestWithParam<DosCase> {};

TEST_P(DosModel, EndsTheProgramAsThatDosDoes) {
  const DosCase& model = GetParam();
  const PcRun run = run_on(Processor::I8086, model.body, model.dos);
  std::vector<std::uint16_t> calls_ax;
  for (const ServiceCall& call : run.calls) {
    calls_ax.push_back(call.ax);
  }
  EXPECT_EQ(calls_ax, model.calls_ax);
  EXPECT_EQ(run.ended, model.ended);
  EXPECT_EQ(run.fault.empty(), model.ended) << run.fault;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DosModel,
    testing::Values(
        // Function 4Ch ends it there.
        DosCase{
            "Dos2Function4Ch", DosVersion::Dos2AndLater, FUNCTION_4CH_THEN_INT_20H, {0x4C05}, true},
        // Function 4Ch returns with AL=0 and nothing else changed; INT 20h ends it.
        DosCase{"Dos1Function4ChReturns",
                DosVersion::Dos1,
                FUNCTION_4CH_THEN_INT_20H,
                {0x4C05, 0x4C00},
                true},
        // mov ah, 0; int 21h
        DosCase{"Dos1Function00h", DosVersion::Dos1, {0xB4, 0x00, 0xCD, 0x21}, {0x0000}, true},
        // mov ax, 2FFFh; int 21h: the first function past DOS 1's last returns
        // with AL=0 too, and so does the appended 4Ch; the run falls off the
        // image's end.
        DosCase{"Dos1HasNoEndPast2Eh",
                DosVersion::Dos1,
                {0xB8, 0xFF, 0x2F, 0xCD, 0x21},
                {0x2FFF, 0x4C00},
                false},
        // mov ax, 2EFFh; int 21h: DOS 1's last function is its own, not one
        // that returns with AL=0, and the program has no business calling it.
        DosCase{"Dos1Function2EhIsNotPastTheLast",
                DosVersion::Dos1,
                {0xB8, 0xFF, 0x2E, 0xCD, 0x21},
                {0x2EFF},
                false}),
    [](const testing::TestParamInfo<DosCase>& info) { return std::string(info.param.name); });

} // namespace
