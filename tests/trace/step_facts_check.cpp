// SPDX-License-Identifier: MIT
#include "step_facts_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

namespace {

// A direct jump's or call's target: its operand, the text's last word.
std::optional<std::uint16_t> target_of(const std::string& text) {
  const std::size_t at = text.rfind(" 0x");
  if (at == std::string::npos ||
      text.find_first_not_of("0123456789abcdef", at + 3) != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(std::stoul(text.substr(at + 3), nullptr, 16));
}

} // namespace

void expect_true_facts(const RanStep& step, const std::string& where) {
  SCOPED_TRACE(where + ": " + step.text);
  const InstructionKind& kind = step.instruction.kind;
  EXPECT_TRUE(step.text == step.mnemonic || step.text.starts_with(step.mnemonic + " "));
  const auto fall_through = static_cast<std::uint16_t>(step.before.ip + step.bytes.size());
  const std::optional<std::uint16_t> target = target_of(step.text);
  const bool same_segment = step.after.cs == step.before.cs;
  switch (kind.flow) {
  case Flow::Jcc:
    ASSERT_TRUE(step.facts.taken.has_value());
    ASSERT_TRUE(target.has_value());
    EXPECT_TRUE(same_segment);
    EXPECT_EQ(step.after.ip, *step.facts.taken ? *target : fall_through);
    break;
  case Flow::Jmp:
    if (target) {
      EXPECT_EQ(step.after.ip, *target);
    }
    break;
  case Flow::Call:
    EXPECT_EQ(static_cast<std::uint16_t>(step.before.sp - step.after.sp), 2 * kind.pushes);
    if (target) {
      EXPECT_EQ(step.after.ip, *target);
    }
    break;
  case Flow::Ret:
    EXPECT_GE(static_cast<std::uint16_t>(step.after.sp - step.before.sp), 2 * kind.pops);
    break;
  case Flow::Iret:
    EXPECT_EQ(static_cast<std::uint16_t>(step.after.sp - step.before.sp), 6U);
    break;
  case Flow::Int:
    // Its number as the text gives it: "int 0x10", "int3".
    ASSERT_TRUE(kind.interrupt.has_value());
    if (step.mnemonic == "int") {
      EXPECT_EQ(*kind.interrupt, std::stoul(step.text.substr(4), nullptr, 0));
    }
    break;
  case Flow::None:
    // Straight on; a repeated string instruction may come again.
    EXPECT_TRUE(step.after.ip == fall_through ||
                (step.instruction.repeated && step.after.ip == step.before.ip));
    EXPECT_TRUE(same_segment);
    break;
  }
  if (kind.flow != Flow::Jcc) {
    EXPECT_FALSE(step.facts.taken.has_value());
  }
  if (kind.flow != Flow::Int) {
    EXPECT_FALSE(kind.interrupt.has_value());
  }

  // One address for each operand the text puts in brackets, but LEA's and
  // a repeat's that moved nothing (CX was 0). No operand of these runs
  // goes past offset FFFFh, which would make two.
  const auto brackets = static_cast<std::size_t>(std::ranges::count(step.text, '['));
  const bool moved_nothing = step.instruction.repeated && step.before.cx == step.after.cx;
  EXPECT_EQ(step.facts.addresses.size(), step.mnemonic == "lea" || moved_nothing ? 0 : brackets);
  std::set<std::uint32_t> touched;
  for (const MemoryRead& read : step.reads) {
    for (std::uint32_t i = 0; i < read.bytes.size(); ++i) {
      touched.insert(read.address + i);
    }
  }
  for (const MemoryWrite& write : step.writes) {
    for (std::uint32_t i = 0; i < write.bytes.size(); ++i) {
      touched.insert(write.address + i);
    }
  }
  std::set<std::uint32_t> addressed;
  for (const auto& [address, size] : step.facts.addresses) {
    for (std::uint32_t i = 0; i < size; ++i) {
      EXPECT_TRUE(touched.contains(address + i)) << "ea byte " << address + i << " untouched";
      addressed.insert(address + i);
    }
  }
  // Where the stack and the interrupt table are not touched too, the
  // operands are all the step touched.
  if (kind.pushes == 0 && kind.pops == 0 && kind.flow != Flow::Int && kind.flow != Flow::Iret) {
    for (const std::uint32_t at : touched) {
      EXPECT_TRUE(addressed.contains(at)) << "byte " << at << " touched outside every ea";
    }
  }

  // DX's port, on IN and OUT by DX alone.
  const bool by_dx = (step.mnemonic.starts_with("in") || step.mnemonic.starts_with("out")) &&
                     (step.text.ends_with(", dx") || step.text.find(" dx,") != std::string::npos);
  EXPECT_EQ(step.facts.port.has_value(), by_dx);
  if (by_dx && step.facts.port) {
    EXPECT_EQ(*step.facts.port, step.before.dx);
  }
}
