// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulated_pc.h"

namespace {

// A repeated string instruction run on the emulated CPU, which steps it a
// repetition at a time, and the cycles its own formula gives it whole:
// 9 to set up, then per repetition its figure and 4 for each word moved.
struct RepeatCase {
  const char* name;
  std::uint8_t prefix; // F3h REP or REPE, F2h REPNE
  std::uint8_t opcode;
  std::uint16_t cx;
  std::uint32_t cycles;
};

const RepeatCase CASES[] = {
    {"RepMovswNone", 0xF3, 0xA5, 0, 9},
    {"RepMovswOne", 0xF3, 0xA5, 1, 9 + (17 + 8)},
    {"RepMovsw240", 0xF3, 0xA5, 240, 6009}, // 9 + 240 × (17 + 8)
    {"RepStoswNone", 0xF3, 0xAB, 0, 9},
    {"RepStoswOne", 0xF3, 0xAB, 1, 9 + (10 + 4)},
    {"RepStosw240", 0xF3, 0xAB, 240, 9 + 240 * (10 + 4)},
    {"RepMovsbNone", 0xF3, 0xA4, 0, 9},
    {"RepMovsbOne", 0xF3, 0xA4, 1, 9 + 17},
    {"RepMovsb240", 0xF3, 0xA4, 240, 9 + 240 * 17},
    {"RepStosbNone", 0xF3, 0xAA, 0, 9},
    {"RepStosbOne", 0xF3, 0xAA, 1, 9 + 10},
    {"RepStosb240", 0xF3, 0xAA, 240, 9 + 240 * 10},
    {"RepLodsbNone", 0xF3, 0xAC, 0, 9},
    {"RepLodsbOne", 0xF3, 0xAC, 1, 9 + 13},
    {"RepLodsb240", 0xF3, 0xAC, 240, 9 + 240 * 13},
    // The two texts first differ at their fourth byte, and AL's byte is the
    // fourth: both end early, after four repetitions of the ten CX allows.
    {"RepeCmpsbNone", 0xF3, 0xA6, 0, 9},
    {"RepeCmpsbEndsAtFourth", 0xF3, 0xA6, 10, 9 + 4 * 22},
    {"RepneScasbNone", 0xF2, 0xAE, 0, 9},
    {"RepneScasbEndsAtFourth", 0xF2, 0xAE, 10, 9 + 4 * 15},
};

constexpr std::uint16_t SEGMENT = 0x1000;
constexpr std::uint16_t WRITES = 0x8000; // inside the stack the layout gives it
constexpr std::size_t CODE_BYTES = 20;   // the code below, with room for the instruction

// A .COM that points SI and DI at its data (DI at its stack for a write),
// sets CX and AL, runs the instruction (or none) and ends through DOS.
std::vector<std::uint8_t> image_with(const RepeatCase& c, bool with_instruction) {
  const std::string first = "abcdefghij";
  const std::string second = "abcXefghij";
  const auto data = static_cast<std::uint16_t>(COM_IMAGE_START + CODE_BYTES);
  const auto second_at = static_cast<std::uint16_t>(data + first.size());
  const bool writes = c.opcode == 0xA4 || c.opcode == 0xA5 || c.opcode == 0xAA || c.opcode == 0xAB;
  const std::uint16_t di = writes ? WRITES : c.opcode == 0xAE ? data : second_at;
  auto word = [](std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
  };
  std::vector<std::uint8_t> image{0xB9}; // mov cx, c.cx
  word(image, c.cx);
  image.push_back(0xBE); // mov si, data
  word(image, data);
  image.push_back(0xBF); // mov di, ...
  word(image, di);
  image.insert(image.end(), {0xB0, 'd', 0xFC}); // mov al, 'd'; cld
  if (with_instruction) {
    image.insert(image.end(), {c.prefix, c.opcode});
  }
  image.insert(image.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21}); // mov ax, 4C00h; int 21h
  image.resize(CODE_BYTES, 0x90);
  image.insert(image.end(), first.begin(), first.end());
  image.insert(image.end(), second.begin(), second.end());
  // Enough to read for 240 words.
  for (int i = 0; i < 480; ++i) {
    image.push_back(static_cast<std::uint8_t>(i));
  }
  return image;
}

std::uint64_t run_cycles(const std::vector<std::uint8_t>& image) {
  const ImageLayout layout{static_cast<std::uint32_t>(COM_IMAGE_START + image.size()), WRITES,
                           0x10000};
  PcSetup setup;
  setup.load_segment = SEGMENT;
  setup.processor = Processor::I8086;
  const PcRun run = run_image(image, layout, setup);
  EXPECT_EQ(run.fault, "");
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.uncounted, 0U);
  return run.cycles;
}

class RepeatCycles : public testing::TestWithParam<RepeatCase> {};

// The run's cycles with the instruction less those without it: the
// instruction's, summed over the steps the emulated CPU made of it.
TEST_P(RepeatCycles, SumToTheFormulaOverTheSteps) {
  const RepeatCase& c = GetParam();
  const std::uint64_t with = run_cycles(image_with(c, true));
  const std::uint64_t without = run_cycles(image_with(c, false));
  EXPECT_EQ(with - without, c.cycles);
}

INSTANTIATE_TEST_SUITE_P(Runs, RepeatCycles, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<RepeatCase>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
