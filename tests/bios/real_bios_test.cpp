// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "bios_listing.h"
#include "cga.h"
#include "emulated_pc.h"
#include "fixture/expected_run.h"
#include "image_layout.h"

namespace {

const BiosRom& rom() {
  static const BiosRom bios = read_bios_rom(ALPHAMSG_BIOS_ROM);
  return bios;
}

PcRun run_on(Processor processor, const BiosRom* bios, PcObserver* observer = nullptr,
             int start_row = 0) {
  PcSetup setup;
  setup.processor = processor;
  setup.bios_start_row = start_row;
  setup.real_bios = bios;
  setup.observer = observer;
  return run_image(read_image(ALPHAMSG_COM), ALPHAMSG_LAYOUT, setup);
}

// The lines the program writes, as a screen shows them from the top.
std::vector<std::string> expected_rows() {
  std::vector<std::string> rows(Cga::ROWS, std::string(Cga::COLUMNS, ' '));
  std::size_t row = 0;
  std::size_t column = 0;
  for (const char c : expected_display()) {
    if (c == '\n') {
      ++row;
    } else if (c == '\r') {
      column = 0;
    } else {
      rows.at(row).at(column++) = c;
    }
  }
  return rows;
}

class RealBios : public testing::TestWithParam<Processor> {};

TEST_P(RealBios, RunsTheProgramAsTheModelDoesAndLeavesItsLinesInVideoMemory) {
  ASSERT_EQ(rom().fault, "");
  const PcRun model = run_on(GetParam(), nullptr);
  const PcRun run = run_on(GetParam(), &rom());
  ASSERT_EQ(run.fault, "");
  EXPECT_TRUE(run.ended);
  EXPECT_TRUE(run.image_unchanged);
  EXPECT_EQ(run.instructions, model.instructions);
  const std::vector<ServiceCall> expected = expected_run();
  EXPECT_EQ(as_the_program_sets_them(run.calls, expected), expected);
  EXPECT_EQ(text_rows(run.video_memory), expected_rows());
  // The cursor where the last line feed left it: the start of row 5.
  EXPECT_EQ(run.cursor, 5 * Cga::COLUMNS);
  EXPECT_EQ(run.bios_calls.size(), expected.size() - 1);
  // Every instruction, the program's and the BIOS's, has its 8088 cycles.
  EXPECT_EQ(run.uncounted, 0U);
  EXPECT_EQ(run.cycles, model.cycles);
  EXPECT_GT(run.bios_instructions, 0U);
}

INSTANTIATE_TEST_SUITE_P(Processors, RealBios,
                         testing::Values(Processor::I8086, Processor::I80286, Processor::I80386,
                                         Processor::I80386Virtual8086),
                         [](const testing::TestParamInfo<Processor>& info) {
                           std::string name;
                           for (const char c : processor_name(info.param)) {
                             if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                               name += c;
                             }
                           }
                           return name;
                         });

// Junk in all memory outside the image and in the start registers: the
// BIOS's own function 00h sets what its teletype reads, and the program
// loaded high runs as it does low.
TEST(RealBiosOnJunk, SetsItsDataAreaItself) {
  PcSetup setup;
  setup.processor = Processor::I8086;
  setup.real_bios = &rom();
  setup.junk_start = true;
  setup.junk_seed = 7;
  setup.load_segment = 0x9000;
  const PcRun run = run_image(read_image(ALPHAMSG_COM), ALPHAMSG_LAYOUT, setup);
  ASSERT_EQ(run.fault, "");
  EXPECT_EQ(text_rows(run.video_memory), expected_rows());
}

// What each kind of call costs inside the BIOS, held within bounds: the
// function the BIOS does not have, a printable character, CR and LF.
struct Bounds {
  const char* kind;
  std::uint64_t fewest;
  std::uint64_t most;
  std::uint32_t least_stack; // bytes below the caller's SP
  std::uint32_t most_stack;
};

std::string kind_of(const ServiceCall& call) {
  if (call.ax >> 8 != 0x0E) {
    return "other";
  }
  const auto c = static_cast<char>(call.ax & 0xFF);
  return c == '\r' ? "CR" : c == '\n' ? "LF" : "printable";
}

void expect_within(const PcRun& run, const std::vector<Bounds>& bounds) {
  ASSERT_EQ(run.fault, "");
  for (const BiosCallCost& cost : run.bios_calls) {
    const std::string kind = kind_of(run.calls.at(cost.call));
    const auto found =
        std::find_if(bounds.begin(), bounds.end(), [&](const Bounds& b) { return kind == b.kind; });
    ASSERT_NE(found, bounds.end()) << kind;
    EXPECT_GE(cost.instructions, found->fewest) << kind << " call " << cost.call;
    EXPECT_LE(cost.instructions, found->most) << kind << " call " << cost.call;
    EXPECT_LE(cost.stack_bytes, found->most_stack) << kind << " call " << cost.call;
    EXPECT_GE(cost.stack_bytes, found->least_stack) << kind << " call " << cost.call;
  }
}

TEST(RealBiosCost, EachCallFromTheTopOfTheScreen) {
  expect_within(run_on(Processor::I8086, &rom()), {{"other", 25, 40, 24, 24},
                                                   {"printable", 180, 210, 50, 58},
                                                   {"CR", 85, 100, 28, 32},
                                                   {"LF", 85, 100, 28, 32}});
}

// From the last row every LF scrolls the screen up: a far longer call.
TEST(RealBiosCost, EachCallFromTheLastRow) {
  const PcRun run = run_on(Processor::I8086, &rom(), nullptr, Cga::ROWS - 1);
  expect_within(run, {{"other", 25, 40, 24, 24},
                      {"printable", 180, 210, 50, 58},
                      {"CR", 85, 100, 28, 32},
                      {"LF", 3500, 4500, 56, 62}});
  // The last line written is on the last row but one, and row 24 is blank.
  const std::vector<std::string> rows = text_rows(run.video_memory);
  EXPECT_EQ(rows[Cga::ROWS - 2].substr(0, 15), "THE #4 MESSAGE.");
  EXPECT_EQ(rows[Cga::ROWS - 1], std::string(Cga::COLUMNS, ' '));
}

// Each BIOS instruction of a teletype call, and where the listing puts it.
class Lines : public PcObserver {
public:
  explicit Lines(const BiosListing& listing) : listing(listing) {}
  void before_instruction(const CpuState&, const PcMemory&) override {}
  void at_interrupt(std::uint8_t, const CpuState&) override {
    ++calls_seen;
    in_call = 0;
  }
  void bios_returned(const BiosCallCost& cost) override { returned.push_back(cost); }
  void stopped(const CpuState&, const PcMemory&) override {}
  void before_bios_instruction(const BiosStep& step, const CpuState& state,
                               const PcMemory&) override {
    const std::uint32_t address = (std::uint32_t{state.cs} << 4) + state.ip;
    ++steps;
    deepest = std::max(deepest, step.depth);
    most_pushed = std::max(most_pushed, step.pushed_bytes);
    // Its bytes are the instruction's at CS:IP, and its call is the one
    // the program made last.
    EXPECT_EQ(step.bytes.size(), listing.at(address) ? listing.at(address)->length : 0U);
    EXPECT_EQ(step.call, calls_seen - 1);
    EXPECT_EQ(step.index, in_call++);
    if (step.index == 0) {
      entries.push_back(address);
    }
    const auto line = listing.at(address);
    if (!line) {
      ++unlisted;
    } else if (step.depth == 1 && line->routine == "int_10_fn0E") {
      teletype.push_back(*line);
    }
  }
  const BiosListing& listing;
  std::vector<std::uint32_t> entries;
  std::vector<BiosSourceLine> teletype;
  int unlisted = 0;
  std::uint64_t steps = 0;
  std::size_t calls_seen = 0;
  std::uint64_t in_call = 0;
  int deepest = 0;
  std::uint32_t most_pushed = 0;
  std::vector<BiosCallCost> returned;
};

TEST(RealBiosListing, PutsTheTeletypeInstructionsInTheTeletypeFunctionsSource) {
  const BiosListing listing(ALPHAMSG_BIOS_LISTING,
                            static_cast<std::uint32_t>(BIOS_END - rom().bytes.size()));
  ASSERT_EQ(listing.fault, "");
  // The listing's INT 10h entry is the IBM-compatible F000:F065, and its
  // teletype function the one the ROM's own dispatch table names.
  const auto entry = listing.at(0xFF065);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->routine, "int_10");
  EXPECT_EQ(entry->file, "video.inc");
  EXPECT_EQ(entry->text, "sti");
  const std::size_t dispatch = 0xF045 + 2 * 0x0E - (0x10000 - rom().bytes.size());
  const auto teletype_offset =
      static_cast<std::uint32_t>(rom().bytes[dispatch] | rom().bytes[dispatch + 1] << 8);
  EXPECT_EQ(listing.address_of("int_10_fn0E"), 0xF0000 + teletype_offset);

  Lines lines(listing);
  const PcRun run = run_on(Processor::I8086, &rom(), &lines);
  ASSERT_EQ(run.fault, "");
  EXPECT_EQ(lines.unlisted, 0);
  // The observer saw every BIOS instruction, the teletype's own INT 10h
  // nested in the program's, and each call's cost as the run counts it.
  EXPECT_EQ(lines.steps, run.bios_instructions);
  EXPECT_EQ(lines.deepest, 2);
  EXPECT_EQ(lines.most_pushed, run.bios_peak_stack_bytes);
  ASSERT_EQ(lines.returned.size(), run.bios_calls.size());
  for (std::size_t i = 0; i < lines.returned.size(); ++i) {
    EXPECT_EQ(lines.returned[i].instructions, run.bios_calls[i].instructions);
  }
  ASSERT_FALSE(lines.entries.empty());
  EXPECT_TRUE(std::all_of(lines.entries.begin(), lines.entries.end(),
                          [](std::uint32_t at) { return at == 0xFF065; }));
  ASSERT_FALSE(lines.teletype.empty());
  // The function's lines in video.inc, from its label to the next
  // function's.
  const auto first = listing.at(listing.address_of("int_10_fn0E").value_or(0));
  const auto next = listing.at(listing.address_of("int_10_fn0F").value_or(0));
  ASSERT_TRUE(first && next);
  for (const BiosSourceLine& line : lines.teletype) {
    EXPECT_EQ(line.file, "video.inc") << line.text;
    EXPECT_GE(line.line, first->line) << line.text;
    EXPECT_LT(line.line, next->line) << line.text;
  }
}

} // namespace
