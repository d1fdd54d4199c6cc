// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "cycles_8088.h"
#include "cycles_budget.h"
#include "dos_budget.h"
#include "image_layout.h"

namespace {

// An instruction at 1000:0100, the state after it, and its cycles worked
// out by hand from Intel's figures: base + EA, and 4 per word moved.
struct Case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint16_t cx_before;
  std::uint16_t cx_after;
  std::uint16_t ip_after; // 0: the next instruction
  std::uint32_t cycles;
};

const Case CASES[] = {
    {"MovRegisterRegister", {0x89, 0xD8}, 0, 0, 0, 2},                  // mov ax,bx
    {"MovWordFromBxSiDisp8", {0x8B, 0x40, 0x04}, 0, 0, 0, 8 + 11 + 4},  // mov ax,[bx+si+4]
    {"MovByteToEsDi", {0x26, 0x88, 0x05}, 0, 0, 0, 9 + 5 + 2},          // mov es:[di],al
    {"AddByteToBpDi", {0x00, 0x03}, 0, 0, 0, 16 + 7},                   // add [bp+di],al
    {"AddWordToDisp16", {0x01, 0x06, 0x34, 0x12}, 0, 0, 0, 16 + 6 + 8}, // add [1234h],ax
    {"JzTaken", {0x74, 0x10}, 0, 0, 0x112, 16},
    {"JzNotTaken", {0x74, 0x10}, 0, 0, 0, 4},
    {"LoopTaken", {0xE2, 0xFE}, 2, 1, 0x100, 17},
    {"LoopNotTaken", {0xE2, 0xFE}, 1, 0, 0, 5},
    {"CallNear", {0xE8, 0x00, 0x10}, 0, 0, 0x1103, 19 + 4},
    {"RetNear", {0xC3}, 0, 0, 0x200, 8 + 4},
    {"Int10h", {0xCD, 0x10}, 0, 0, 0xF065, 51 + 5 * 4},
    {"Iret", {0xCF}, 0, 0, 0x200, 24 + 3 * 4},
    {"PushAx", {0x50}, 0, 0, 0, 11 + 4},
    {"Lodsb", {0xAC}, 0, 0, 0, 12},
    {"Lodsw", {0xAD}, 0, 0, 0, 12 + 4},
    {"RepStoswThreeTimes", {0xF3, 0xAB}, 3, 0, 0, 9 + 3 * (10 + 4)},
    {"RepMovsbNever", {0xF3, 0xA4}, 0, 0, 0, 9},
    {"ShlByCl", {0xD3, 0xE0}, 3, 3, 0, 8 + 4 * 3},
    {"OutDxAl", {0xEE}, 0, 0, 0, 8},
};

class Cycles : public testing::TestWithParam<Case> {};

TEST_P(Cycles, AsWorkedOutFromIntelsTimings) {
  const Case& c = GetParam();
  CpuState before{};
  before.cs = 0x1000;
  before.ip = 0x100;
  before.cx = c.cx_before;
  CpuState after = before;
  after.cx = c.cx_after;
  after.ip = c.ip_after != 0 ? c.ip_after : static_cast<std::uint16_t>(0x100 + c.bytes.size());
  if (c.ip_after == 0xF065) {
    after.cs = 0xF000;
  }
  EXPECT_EQ(cycles_8088(c.bytes, before, after), c.cycles);
}

INSTANTIATE_TEST_SUITE_P(Forms, Cycles, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Cycles8088, HasNoFigureForWhatTheEightyEightLacks) {
  const CpuState state{};
  EXPECT_FALSE(cycles_8088(std::vector<std::uint8_t>{0x60}, state, state)); // pusha: 80186
  EXPECT_FALSE(cycles_8088(std::vector<std::uint8_t>{0x0F, 0x01, 0xE0}, state, state));
}

// The whole run on the model BIOS: every instruction has a figure, the
// total lies between a register move's 2 and an INT's 71 per instruction,
// and within the budget.
TEST(Cycles8088, CountsEveryInstructionOfTheRun) {
  PcSetup setup;
  setup.processor = Processor::I8086;
  const PcRun run = run_image(read_image(ALPHAMSG_COM), ALPHAMSG_LAYOUT, setup);
  ASSERT_EQ(run.fault, "");
  EXPECT_EQ(run.uncounted, 0U);
  EXPECT_GE(run.cycles, 2 * run.instructions);
  EXPECT_LE(run.cycles, 71 * run.instructions);
  EXPECT_LE(run.cycles, DOS_CYCLES_BUDGET);
}

} // namespace
