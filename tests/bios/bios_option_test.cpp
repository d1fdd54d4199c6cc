// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "recorded_fixture.h"
#include "trace_error.h"
#include "trace_json.h"

namespace {

struct BiosOption {
  const char* name;
  std::vector<std::string> arguments;
  bool careless;
  bool real;
};

class BiosOptionOfTheRecorder : public testing::TestWithParam<BiosOption> {};

TEST_P(BiosOptionOfTheRecorder, PicksTheBios) {
  const BiosOption& option = GetParam();
  std::vector<std::string> arguments = option.arguments;
  arguments.emplace_back("ALPHAMSG.COM");
  const Options options = parse_options(arguments, {});
  EXPECT_EQ(options.choice.careless_bios, option.careless);
  EXPECT_EQ(options.choice.real_bios, option.real);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BiosOptionOfTheRecorder,
    // The last BIOS named is the one, however it is named.
    testing::Values(
        BiosOption{"model", {"--bios", "model"}, false, false},
        BiosOption{"careless", {"--bios", "careless"}, true, false},
        BiosOption{"real", {"--bios", "real"}, false, true},
        BiosOption{"RealAfterCareless", {"--careless-bios", "--bios", "real"}, false, true},
        BiosOption{"CarelessAfterReal", {"--bios", "real", "--careless-bios"}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The BIOS's part goes beside the program's, of a run on the real BIOS.
TEST(BiosOptionOfTheRecorder, WritesTheBiosPartOnlyBesideTheJsonOfTheRealBios) {
  const Options options = parse_options(
      {"--bios", "real", "--json", "t.json", "--bios-json", "b.json", "ALPHAMSG.COM"}, {});
  EXPECT_EQ(options.bios_json, "b.json");
  EXPECT_THROW(parse_options({"--json", "t.json", "--bios-json", "b.json", "ALPHAMSG.COM"}, {}),
               TraceError);
  EXPECT_THROW(parse_options({"--bios", "real", "--bios-json", "b.json", "ALPHAMSG.COM"}, {}),
               TraceError);
  EXPECT_THROW(
      parse_options({"--bios", "real", "--json", "t.json", "--bios-json", "", "X.COM"}, {}),
      TraceError);
}

TEST(BiosOptionOfTheRecorder, RefusesABiosItDoesNotHave) {
  EXPECT_THROW(parse_options({"--bios", "phoenix", "ALPHAMSG.COM"}, {}), TraceError);
  EXPECT_THROW(parse_options({"ALPHAMSG.COM", "--bios"}, {}), TraceError);
}

// On the real BIOS the recording has the program's steps and calls as on
// the model, and names the BIOS it ran on.
TEST(BiosOptionOfTheRecorder, RecordsTheProgramOnTheRealBiosAsOnTheModel) {
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
  }
  const Recorded model = record();
  RunChoice choice;
  choice.real_bios = true;
  const Recorded real = record(choice);
  EXPECT_EQ(real.recording.steps.size(), model.recording.steps.size());
  EXPECT_EQ(real.recording.calls.size(), model.recording.calls.size());
  EXPECT_GT(real.recording.run.bios_instructions, 0U);
  const std::string json = trace_json("ALPHAMSG.COM", real.image, real.program, real.recording);
  EXPECT_NE(json.find("\n\"bios\":\"real\",\n"), std::string::npos);
}

} // namespace
