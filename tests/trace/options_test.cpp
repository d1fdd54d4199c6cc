// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "options.h"
#include "recorded_fixture.h"
#include "trace_error.h"
#include "trace_json.h"

namespace {

struct CpuOption {
  const char* name;
  friend void PrintTo(const CpuOption& c, std::ostream* os) { *os << c.name; }
  Processor processor;
};

class CpuOptionOfTheRecorder : public testing::TestWithParam<CpuOption> {};

// --cpu picks the processor the run is recorded on, and the recording
// names it as the option does.
TEST_P(CpuOptionOfTheRecorder, PicksTheProcessorAndTheRecordingNamesIt) {
  const CpuOption& option = GetParam();
  const Options options = parse_options({"--cpu", option.name, "ALPHAMSG.COM"}, {});
  EXPECT_EQ(options.choice.processor, option.processor);
  EXPECT_FALSE(options.choice.careless_bios);
  const Recorded recorded = record(options.choice);
  const std::string json =
      trace_json("ALPHAMSG.COM", recorded.image, recorded.program, recorded.recording);
  EXPECT_NE(json.find("\n\"cpu\":\"" + std::string(option.name) + "\",\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Processors, CpuOptionOfTheRecorder,
                         testing::Values(CpuOption{"8086", Processor::I8086},
                                         CpuOption{"286", Processor::I80286},
                                         CpuOption{"386", Processor::I80386},
                                         CpuOption{"v86", Processor::I80386Virtual8086}),
                         [](const auto& info) { return "Cpu" + std::string(info.param.name); });

// --careless-bios records the run against the BIOS that changes registers
// in its calls: the calls' steps change what the tidy BIOS's keep.
TEST(CarelessBiosOptionOfTheRecorder, RecordsTheCallsChangingRegisters) {
  const Options options = parse_options({"--careless-bios", "ALPHAMSG.COM"}, {});
  EXPECT_TRUE(options.choice.careless_bios);
  EXPECT_EQ(options.choice.processor, Processor::I8086);
  const Recorded careless = record(options.choice);
  const Recorded tidy = record();
  ASSERT_EQ(careless.recording.steps.size(), tidy.recording.steps.size());
  ASSERT_EQ(careless.recording.calls.size(), tidy.recording.calls.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < tidy.recording.calls.size(); ++i) {
    const std::size_t step = tidy.recording.calls[i].step - 1;
    differ += register_values(careless.recording.steps[step].after) !=
                      register_values(tidy.recording.steps[step].after)
                  ? 1
                  : 0;
  }
  EXPECT_GT(differ, 0U);
  const std::string json =
      trace_json("ALPHAMSG.COM", careless.image, careless.program, careless.recording);
  EXPECT_NE(json.find("\n\"bios\":\"careless\",\n"), std::string::npos);
}

// --wide and --instructions choose the terminal view's layout; by default
// it is a line per call, within 80 columns.
TEST(ViewOptionsOfTheRecorder, ChooseTheLayout) {
  const Options plain = parse_options({"ALPHAMSG.COM"}, {});
  EXPECT_FALSE(plain.wide);
  EXPECT_FALSE(plain.every_instruction);
  const Options wide = parse_options({"--wide", "--instructions", "ALPHAMSG.COM"}, {});
  EXPECT_TRUE(wide.wide);
  EXPECT_TRUE(wide.every_instruction);
}

// Of an option given twice, the last is the one.
TEST(ViewOptionsOfTheRecorder, TakeTheLastOfAnOptionGivenTwice) {
  const Options options = parse_options({"--cpu", "286", "--cpu", "386", "ALPHAMSG.COM"}, {});
  EXPECT_EQ(options.choice.processor, Processor::I80386);
}

// --start-row ROW is --cursor ROW,0: of the two, the last given is the
// one; by default the run starts at the top.
TEST(StartOptionsOfTheRecorder, PlaceTheCursorAsTheLastGivenSays) {
  const Options top = parse_options({"ALPHAMSG.COM"}, {});
  EXPECT_EQ(top.choice.start_row, 0);
  EXPECT_EQ(top.choice.start_column, 0);
  const Options cursor = parse_options({"--start-row", "3", "--cursor", "24,79", "A.COM"}, {});
  EXPECT_EQ(cursor.choice.start_row, 24);
  EXPECT_EQ(cursor.choice.start_column, 79);
  const Options row = parse_options({"--cursor", "7,40", "--start-row", "12", "A.COM"}, {});
  EXPECT_EQ(row.choice.start_row, 12);
  EXPECT_EQ(row.choice.start_column, 0);
  const Options zero = parse_options({"--cursor=0,0", "A.COM"}, {});
  EXPECT_EQ(zero.choice.start_row, 0);
  EXPECT_EQ(zero.choice.start_column, 0);
}

struct WrongArguments {
  const char* name;
  friend void PrintTo(const WrongArguments& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> arguments;
  const char* refusal; // the whole of it
};

class WrongArgumentsToTheRecorder : public testing::TestWithParam<WrongArguments> {};

TEST_P(WrongArgumentsToTheRecorder, AreRefusedInItsOwnWords) {
  try {
    parse_options(GetParam().arguments, {});
    ADD_FAILURE() << "not refused";
  } catch (const TraceError& error) {
    EXPECT_STREQ(error.what(), GetParam().refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongArgumentsToTheRecorder,
    testing::Values(
        WrongArguments{"UnknownOption", {"--frobnicate", "A.COM"}, "unknown option --frobnicate"},
        WrongArguments{"UnknownShortOption", {"A.COM", "-x"}, "unknown option -x"},
        WrongArguments{"UnknownOptionWithAValue", {"--frob=1", "A.COM"}, "unknown option --frob=1"},
        WrongArguments{"NoValueAtTheEnd", {"A.COM", "--cpu"}, "--cpu needs a value"},
        WrongArguments{"NoValueAfterTheSign", {"A.COM", "--json="}, "--json needs a value"},
        WrongArguments{
            "TwoImages", {"A.COM", "--wide", "B.COM"}, "one image at a time: A.COM and B.COM"},
        WrongArguments{"UnknownBios",
                       {"--bios", "phoenix", "A.COM"},
                       "--bios is model, careless or real, not phoenix"},
        WrongArguments{"FirstWrongOneRefused",
                       {"--bios", "phoenix", "--cpu", "8088", "A.COM"},
                       "--bios is model, careless or real, not phoenix"},
        WrongArguments{"StartRowPastTheLastRow",
                       {"--start-row", "25", "A.COM"},
                       "--start-row takes a row from 0 to 24, not '25'"},
        WrongArguments{"StartRowBelowTheTop",
                       {"--start-row=-1", "A.COM"},
                       "--start-row takes a row from 0 to 24, not '-1'"},
        WrongArguments{"StartRowWithALeadingZero",
                       {"--start-row", "07", "A.COM"},
                       "--start-row takes a row from 0 to 24, not '07'"},
        WrongArguments{"StartRowOfManyDigits",
                       {"--start-row", "000000000000000000000024", "A.COM"},
                       "--start-row takes a row from 0 to 24, not '000000000000000000000024'"},
        WrongArguments{"StartRowNoNumber",
                       {"--start-row", "last", "A.COM"},
                       "--start-row takes a row from 0 to 24, not 'last'"},
        WrongArguments{"StartRowEmpty",
                       {"--start-row", "", "A.COM"},
                       "--start-row takes a row from 0 to 24, not ''"},
        WrongArguments{"CursorWithoutAColumn",
                       {"--cursor", "3", "A.COM"},
                       "--cursor takes ROW,COL, a row from 0 to 24 and a column from 0 to 79, "
                       "not '3'"},
        WrongArguments{"CursorPastTheLastColumn",
                       {"--cursor", "3,80", "A.COM"},
                       "--cursor takes ROW,COL, a row from 0 to 24 and a column from 0 to 79, "
                       "not '3,80'"},
        WrongArguments{"CursorPastTheLastRow",
                       {"--cursor", "25,0", "A.COM"},
                       "--cursor takes ROW,COL, a row from 0 to 24 and a column from 0 to 79, "
                       "not '25,0'"},
        WrongArguments{"CursorWithThreeNumbers",
                       {"--cursor", "1,2,3", "A.COM"},
                       "--cursor takes ROW,COL, a row from 0 to 24 and a column from 0 to 79, "
                       "not '1,2,3'"},
        WrongArguments{"CursorWithBlanks",
                       {"--cursor", "1, 2", "A.COM"},
                       "--cursor takes ROW,COL, a row from 0 to 24 and a column from 0 to 79, "
                       "not '1, 2'"},
        WrongArguments{"EmptyBiosJson",
                       {"--bios", "real", "--json", "t.json", "--bios-json", "", "A.COM"},
                       "--bios-json needs a file name, not an empty one"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
