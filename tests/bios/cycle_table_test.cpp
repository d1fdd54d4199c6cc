// SPDX-License-Identifier: MIT
// Each kind of instruction the run uses, the program's and the real BIOS's
// from the top row and the last, held to the figure of the table cited in
// docs/time-on-an-8088.md: Intel's 8086 Family User's Manual, October 1979,
// Table 2-21 for the base (Table 2-20 for the EA), and 4 cycles for each
// word the 8088's bus moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cycles_8088.h"
#include "recorded_fixture.h"

namespace {

// What makes one row of the table: the opcode after its prefixes, the
// ModRM byte's reg field where it picks the operation, whether its operand
// is in memory, and a REP prefix.
std::string kind_of(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  bool repeat = false;
  while (at < bytes.size() && (bytes[at] == 0x26 || bytes[at] == 0x2E || bytes[at] == 0x36 ||
                               bytes[at] == 0x3E || bytes[at] == 0xF2 || bytes[at] == 0xF3)) {
    repeat = repeat || bytes[at] >= 0xF2;
    ++at;
  }
  if (at >= bytes.size()) {
    return "?";
  }
  const std::uint8_t op = bytes[at];
  const bool modrm = (op < 0x40 && (op & 7) < 4) || (op >= 0x80 && op <= 0x8F) ||
                     (op >= 0xC4 && op <= 0xC7) || (op >= 0xD0 && op <= 0xD3) || op == 0xF6 ||
                     op == 0xF7 || op == 0xFE || op == 0xFF;
  const bool group = (op >= 0x80 && op <= 0x83) || (op >= 0xD0 && op <= 0xD3) || op == 0xF6 ||
                     op == 0xF7 || op == 0xFE || op == 0xFF;
  // A register or condition in the opcode's low bits: one row for all.
  static constexpr std::uint8_t FAMILIES[][2] = {{0x40, 8},  {0x48, 8}, {0x50, 8}, {0x58, 8},
                                                 {0x70, 16}, {0x90, 8}, {0xB0, 8}, {0xB8, 8}};
  for (const auto& [first, count] : FAMILIES) {
    if (op >= first && op < first + count) {
      char family[16];
      std::snprintf(family, sizeof family, "%02X+%s", first, first == 0x70 ? "cc" : "r");
      return family;
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%s%02X", repeat ? "rep " : "", op);
  std::string kind = text;
  if (modrm && at + 1 < bytes.size()) {
    const std::uint8_t byte = bytes[at + 1];
    if (group) {
      kind += "/" + std::to_string((byte >> 3) & 7);
    }
    kind += (byte >> 6) == 3 ? " r" : " m";
  }
  return kind;
}

// One row: the kind, an instance of it, the form and figure the table
// gives it, the EA of the instance's operand (Table 2-20's, a segment
// override's 2 in it), and the words its bus moves, each 4 cycles more on
// the 8088. A jump's base is its figure not taken; a repeated string
// instruction's base is its set-up and `repeat` its figure per repetition.
struct Cited {
  const char* kind;
  std::vector<std::uint8_t> bytes;
  const char* form;
  std::uint32_t base;
  std::uint32_t taken; // a jump's figure taken; 0 for the others
  std::uint32_t repeat;
  std::uint32_t ea;
  std::uint32_t words;
  const char* notes;
};

// The 8086's figures, in the table's order of forms; where a published
// 8088 table gives another figure, the note says whose and which.
const Cited TABLE[] = {
    {"01 r", {0x01, 0xD8}, "ADD reg, reg", 3, 0, 0, 0, 0, ""},
    {"03 m", {0x03, 0x06, 0x4E, 0x00}, "ADD reg, mem", 9, 0, 0, 6, 1, "[disp16]"},
    {"83/0 r", {0x83, 0xC2, 0x06}, "ADD reg, imm8", 4, 0, 0, 0, 0, ""},
    {"81/0 r", {0x81, 0xC2, 0x01, 0x01}, "ADD reg, imm16", 4, 0, 0, 0, 0, ""},
    {"28 r", {0x28, 0xD3}, "SUB reg8, reg8", 3, 0, 0, 0, 0, ""},
    {"29 r", {0x29, 0xF0}, "SUB reg, reg", 3, 0, 0, 0, 0, ""},
    {"2B m", {0x2B, 0x56, 0x04}, "SUB reg, mem", 9, 0, 0, 9, 1, "[bp+disp8]"},
    {"38 m", {0x38, 0x1E, 0x62, 0x00}, "CMP mem8, reg8", 9, 0, 0, 6, 0, "CMP only reads"},
    {"39 r", {0x39, 0xC8}, "CMP reg, reg", 3, 0, 0, 0, 0, ""},
    {"3A m", {0x3A, 0x16, 0x4A, 0x00}, "CMP reg8, mem8", 9, 0, 0, 6, 0, ""},
    {"3C", {0x3C, 0x0A}, "CMP AL, imm8", 4, 0, 0, 0, 0, ""},
    {"80/7 r", {0x80, 0xFC, 0x10}, "CMP reg8, imm8", 4, 0, 0, 0, 0, ""},
    {"80/7 m", {0x80, 0x3E, 0x49, 0x00, 0x02}, "CMP mem8, imm8", 10, 0, 0, 6, 0, ""},
    {"81/7 r", {0x81, 0xFE, 0x97, 0x01}, "CMP reg, imm16", 4, 0, 0, 0, 0, ""},
    {"08 r", {0x08, 0xC9}, "OR reg8, reg8", 3, 0, 0, 0, 0, ""},
    {"09 r", {0x09, 0xC0}, "OR reg, reg", 3, 0, 0, 0, 0, ""},
    {"30 r", {0x30, 0xE4}, "XOR reg8, reg8", 3, 0, 0, 0, 0, ""},
    {"31 r", {0x31, 0xC0}, "XOR reg, reg", 3, 0, 0, 0, 0, ""},
    {"84 r", {0x84, 0xC0}, "TEST reg8, reg8", 3, 0, 0, 0, 0, ""},
    {"A8", {0xA8, 0x01}, "TEST AL, imm8", 4, 0, 0, 0, 0, ""},
    {"40+r", {0x46}, "INC reg16", 2, 0, 0, 0, 0, ""},
    {"48+r", {0x4E}, "DEC reg16", 2, 0, 0, 0, 0, ""},
    {"FE/0 r", {0xFE, 0xC4}, "INC reg8", 3, 0, 0, 0, 0, ""},
    {"FE/1 r", {0xFE, 0xCE}, "DEC reg8", 3, 0, 0, 0, 0, ""},
    {"F6/4 r", {0xF6, 0xE6}, "MUL reg8", 77, 0, 0, 0, 0, "70-77: the top"},
    {"F6/4 m", {0xF6, 0x26, 0x4A, 0x00}, "MUL mem8", 83, 0, 0, 6, 0, "(76-83)+EA: the top"},
    {"F7/4 r", {0xF7, 0xE3}, "MUL reg16", 133, 0, 0, 0, 0, "118-133: the top"},
    {"F7/4 m", {0xF7, 0x26, 0x4C, 0x00}, "MUL mem16", 139, 0, 0, 6, 1, "(124-139)+EA: the top"},
    {"D0/4 r", {0xD0, 0xE3}, "SHL reg8, 1", 2, 0, 0, 0, 0, ""},
    {"D1/4 r", {0xD1, 0xE0}, "SHL reg, 1", 2, 0, 0, 0, 0, ""},
    {"D1/5 r", {0xD1, 0xE8}, "SHR reg, 1", 2, 0, 0, 0, 0, ""},
    {"D1/1 r", {0xD1, 0xCE}, "ROR reg, 1", 2, 0, 0, 0, 0, ""},
    {"88 r", {0x88, 0xE0}, "MOV reg8, reg8", 2, 0, 0, 0, 0, ""},
    {"89 r", {0x89, 0xD0}, "MOV reg, reg", 2, 0, 0, 0, 0, ""},
    {"89 m", {0x89, 0x57, 0x50}, "MOV mem, reg", 9, 0, 0, 9, 1, "[bx+disp8]"},
    {"8A m", {0x8A, 0x04}, "MOV reg8, mem8", 8, 0, 0, 5, 0, "[si]"},
    {"8B m", {0x8B, 0x46, 0x04}, "MOV reg, mem", 8, 0, 0, 9, 1, "[bp+disp8]"},
    {"8C r", {0x8C, 0xC3}, "MOV reg, segreg", 2, 0, 0, 0, 0, ""},
    {"8E r", {0x8E, 0xDB}, "MOV segreg, reg", 2, 0, 0, 0, 0, ""},
    {"A0",
     {0xA0, 0x49, 0x00},
     "MOV AL, mem8",
     10,
     0,
     0,
     0,
     0,
     "its address in the instruction: no EA"},
    {"B0+r", {0xB4, 0x0E}, "MOV reg8, imm8", 4, 0, 0, 0, 0, ""},
    {"B8+r", {0xB8, 0x00, 0x20}, "MOV reg16, imm16", 4, 0, 0, 0, 0, ""},
    {"86 r", {0x86, 0xC4}, "XCHG reg8, reg8", 4, 0, 0, 0, 0, ""},
    {"90+r", {0x91}, "XCHG AX, reg16", 3, 0, 0, 0, 0, ""},
    {"50+r", {0x50}, "PUSH reg16", 11, 0, 0, 0, 1, ""},
    {"58+r", {0x58}, "POP reg16", 8, 0, 0, 0, 1, ""},
    {"06", {0x06}, "PUSH ES", 10, 0, 0, 0, 1, "PUSH segreg"},
    {"1E", {0x1E}, "PUSH DS", 10, 0, 0, 0, 1, "PUSH segreg"},
    {"07", {0x07}, "POP ES", 8, 0, 0, 0, 1, "POP segreg"},
    {"1F", {0x1F}, "POP DS", 8, 0, 0, 0, 1, "POP segreg"},
    {"AA", {0xAA}, "STOSB", 11, 0, 0, 0, 0, ""},
    {"AD", {0xAD}, "LODSW", 12, 0, 0, 0, 1, ""},
    {"rep A5",
     {0xF3, 0xA5},
     "REP MOVSW",
     9,
     0,
     17,
     0,
     2,
     "9+17/rep, a word read and one written each"},
    {"rep AB", {0xF3, 0xAB}, "REP STOSW", 9, 0, 10, 0, 1, "9+10/rep"},
    {"70+cc", {0x75, 0xF5}, "Jcc short", 4, 16, 0, 0, 0, "16 taken, 4 not"},
    {"E2", {0xE2, 0xE9}, "LOOP short", 5, 17, 0, 0, 0, "17 taken, 5 not"},
    {"EB", {0xEB, 0x06}, "JMP short", 15, 0, 0, 0, 0, ""},
    {"E9", {0xE9, 0x00, 0x01}, "JMP near", 15, 0, 0, 0, 0, ""},
    {"E8",
     {0xE8, 0x55, 0x00},
     "CALL near",
     19,
     0,
     0,
     0,
     1,
     "23 on the 8088; HelpPC's one 808x column gives 19"},
    {"FF/2 m",
     {0x2E, 0xFF, 0x97, 0x45, 0xF0},
     "CALL near through mem",
     21,
     0,
     0,
     9 + 2,
     2,
     "cs:[bx+disp16]: the target read, IP pushed"},
    {"C3",
     {0xC3},
     "RET near",
     8,
     0,
     0,
     0,
     1,
     "12 on the 8088; Zen of Assembly's 8088 table gives 20, HelpPC 16 and 20"},
    {"CD",
     {0xCD, 0x10},
     "INT n",
     51,
     0,
     0,
     0,
     5,
     "the vector's 2 words read and 3 pushed: 71, as the 8088 tables give"},
    {"CF",
     {0xCF},
     "IRET",
     24,
     0,
     0,
     0,
     3,
     "36 on the 8088; Zen of Assembly's 8088 table gives 44, HelpPC 32 and 44"},
    {"EC", {0xEC}, "IN AL, DX", 8, 0, 0, 0, 0, ""},
    {"EE", {0xEE}, "OUT DX, AL", 8, 0, 0, 0, 0, ""},
    {"F5", {0xF5}, "CMC", 2, 0, 0, 0, 0, ""},
    {"FA", {0xFA}, "CLI", 2, 0, 0, 0, 0, ""},
    {"FB", {0xFB}, "STI", 2, 0, 0, 0, 0, ""},
    {"FC", {0xFC}, "CLD", 2, 0, 0, 0, 0, ""},
};

class CitedFigure : public testing::TestWithParam<Cited> {};

// A step of the instance, run whole: taken and not where it is a jump.
TEST_P(CitedFigure, IsTheEmulatorsParts) {
  const Cited& row = GetParam();
  EXPECT_EQ(kind_of(row.bytes), row.kind);
  CpuState before{};
  before.cs = 0x1000;
  before.ip = 0x100;
  before.cx = 1;
  CpuState after = before;
  after.ip = static_cast<std::uint16_t>(before.ip + row.bytes.size());
  // A repeated one runs its one repetition.
  if (row.repeat != 0) {
    after.cx = 0;
  }
  const std::optional<CycleParts> parts = cycle_parts_8088(row.bytes, before, after, false);
  ASSERT_TRUE(parts);
  EXPECT_EQ(row.repeat != 0 ? parts->setup : parts->base, row.base);
  EXPECT_EQ(parts->repeats, row.repeat);
  EXPECT_EQ(parts->ea, row.ea);
  EXPECT_EQ(parts->bus, 4 * row.words);
  EXPECT_EQ(parts->jump, 0U);
  if (row.taken != 0) {
    after.ip = 0x200;
    after.cx = 0;
    const std::optional<CycleParts> jumped = cycle_parts_8088(row.bytes, before, after, false);
    ASSERT_TRUE(jumped);
    EXPECT_EQ(jumped->base + jumped->jump, row.taken);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CitedFigure, testing::ValuesIn(TABLE),
                         [](const testing::TestParamInfo<Cited>& info) {
                           std::string name = info.param.kind;
                           for (char& c : name) {
                             c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           }
                           return name;
                         });

// Every kind the runs use has its row: a kind the BIOS or the compiler
// starts to use is held to the table too.
TEST(CitedFigures, CoverEveryKindTheRunsUse) {
  std::set<std::string> rows;
  for (const Cited& row : TABLE) {
    rows.insert(row.kind);
  }
  std::set<std::string> missing;
  auto check = [&](const std::vector<std::uint8_t>& bytes, const std::string& text) {
    if (!rows.contains(kind_of(bytes))) {
      missing.insert(kind_of(bytes) + "  " + text);
    }
  };
  const bool bios = !std::string(ALPHAMSG_BIOS_ROM).empty();
  for (const int row : {-1, 0, 24}) {
    if (row >= 0 && !bios) {
      continue;
    }
    RunChoice choice;
    choice.real_bios = row >= 0;
    choice.start_row = std::max(row, 0);
    const Recorded recorded = record(choice);
    for (const Step& step : recorded.recording.steps) {
      check(recorded.program.code[step.code].bytes, recorded.program.code[step.code].text);
    }
    for (const BiosStepRecord& step : recorded.recording.bios_steps) {
      check(recorded.recording.bios_code[step.code].bytes,
            recorded.recording.bios_code[step.code].text);
    }
  }
  for (const std::string& kind : missing) {
    ADD_FAILURE() << "no row for " << kind;
  }
}

} // namespace
