// SPDX-License-Identifier: MIT
// Each step's cycles by their parts, on the model BIOS and the real one
// from the top row and the last: in the recording, the parts add up to the
// step's cycles at every step of both parts, and they agree with what the
// step did.
#include <algorithm>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "recorded_fixture.h"
#include "trace_json.h"

namespace {

struct Run {
  const char* name;
  bool real_bios;
  int start_row;
};

const Run RUNS[] = {
    {"Model", false, 0}, {"RealFromTheTop", true, 0}, {"RealFromTheLastRow", true, 24}};

// The words a step moved, from its recorded reads and writes.
std::uint32_t words_moved(const std::vector<MemoryRead>& reads,
                          const std::vector<MemoryWrite>& writes) {
  std::uint32_t words = 0;
  for (const MemoryRead& read : reads) {
    words += static_cast<std::uint32_t>(read.bytes.size() / 2);
  }
  for (const MemoryWrite& write : writes) {
    words += static_cast<std::uint32_t>(write.bytes.size() / 2);
  }
  return words;
}

// Every step line of a part: its "cycles", and its "split" adding up to
// them; where it has none, the step's cycles are its base alone. Gives the
// number of step lines.
std::size_t check_lines(const std::string& json, const std::regex& step_line,
                        const std::vector<std::optional<CycleParts>>& steps,
                        const std::string& part) {
  static const std::regex parts_field("\"split\":\\[([0-9,]*)\\]");
  std::size_t count = 0;
  std::istringstream in(json);
  for (std::string line; std::getline(in, line);) {
    // A step's derivations come last on its line, and a scroll's thousands
    // of them would take std::regex past its stack: the cycles come before.
    line.resize(std::min(line.size(), line.find("\"from\":")));
    std::smatch step;
    if (!std::regex_search(line, step, step_line)) {
      continue;
    }
    std::string where = part;
    where += " step " + std::to_string(count) + ": ";
    where += line;
    if (count >= steps.size() || !steps[count]) {
      ADD_FAILURE() << where;
      break;
    }
    const CycleParts& recorded = *steps[count++];
    const std::uint64_t cycles = std::stoull(step[1]);
    EXPECT_EQ(cycles, recorded.total()) << where;
    std::smatch parts;
    if (!std::regex_search(line, parts, parts_field)) {
      EXPECT_EQ(recorded.base, cycles) << where;
      continue;
    }
    std::uint64_t sum = 0;
    std::istringstream values(parts[1].str());
    for (std::string value; std::getline(values, value, ',');) {
      sum += std::stoull(value);
    }
    EXPECT_EQ(sum, cycles) << where;
    EXPECT_NE(recorded.base, cycles) << where;
  }
  return count;
}

class CycleParts8088 : public testing::TestWithParam<Run> {
protected:
  void SetUp() override {
    if (GetParam().real_bios && std::string(ALPHAMSG_BIOS_ROM).empty()) {
      GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
    }
  }
  static Recorded recorded() {
    RunChoice choice;
    choice.real_bios = GetParam().real_bios;
    choice.start_row = GetParam().start_row;
    return record(choice);
  }
};

// In both parts of the JSON, each step's parts add up to its cycles; a
// step without them takes its base alone.
TEST_P(CycleParts8088, AddUpToEachStepsCyclesInTheRecording) {
  const Recorded run = recorded();
  const Recording& recording = run.recording;
  const BiosPart part{"trace-bios.json", GetParam().real_bios
                                             ? bios_json("ALPHAMSG.COM", run.image, recording)
                                             : std::string()};
  const std::string program = trace_json("ALPHAMSG.COM", run.image, run.program, recording, &part);
  std::vector<std::optional<CycleParts>> own;
  for (const Step& step : recording.steps) {
    own.push_back(step.cycles);
  }
  EXPECT_EQ(check_lines(program, std::regex("^\\{\"code\":.*\"cycles\":([0-9]+)"), own, "program"),
            recording.steps.size());
  if (GetParam().real_bios) {
    std::vector<std::optional<CycleParts>> bios;
    for (const BiosStepRecord& step : recording.bios_steps) {
      bios.push_back(step.cycles);
    }
    EXPECT_EQ(check_lines(part.json, std::regex("^\\[[0-9]+,([0-9]+),"), bios, "BIOS"),
              recording.bios_steps.size());
  }
}

// The parts are what each step did: the bus's 4 for each word its reads
// and writes moved (but at an INT, whose frame a model answers without
// pushing), a jump's part where the jump was taken, EA cycles only with a
// memory operand, and a repeated string instruction's set-up once.
TEST_P(CycleParts8088, AgreeWithWhatEachStepDid) {
  const Recorded run = recorded();
  const Recording& recording = run.recording;
  std::size_t checked = 0;
  auto check = [&](const CycleParts& parts, const std::vector<std::uint8_t>& bytes,
                   const StepFacts& facts, const std::vector<MemoryRead>& reads,
                   const std::vector<MemoryWrite>& writes, const std::string& where) {
    const bool interrupt = bytes[0] == 0xCD || bytes[0] == 0xCC;
    if (!interrupt || recording.choice.real_bios) {
      EXPECT_EQ(parts.bus, 4 * words_moved(reads, writes)) << where;
    }
    if (facts.taken) {
      EXPECT_EQ(parts.jump != 0, *facts.taken) << where;
    } else {
      EXPECT_EQ(parts.jump, 0U) << where;
    }
    if (parts.ea != 0) {
      EXPECT_FALSE(facts.addresses.empty()) << where;
    }
    ++checked;
  };
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    const Step& step = recording.steps[i];
    ASSERT_TRUE(step.cycles) << "step " << i + 1;
    const std::vector<std::uint8_t>& bytes = run.program.code[step.code].bytes;
    // A real BIOS's INT step holds its whole call's writes.
    const bool whole_call = recording.choice.real_bios && step.interrupt;
    if (!whole_call) {
      check(*step.cycles, bytes, step.facts, step.reads, step.writes,
            "step " + std::to_string(i + 1));
    }
  }
  std::size_t setups = 0;
  std::size_t repeated_starts = 0;
  for (std::size_t i = 0; i < recording.bios_steps.size(); ++i) {
    const BiosStepRecord& step = recording.bios_steps[i];
    ASSERT_TRUE(step.cycles) << "BIOS step " << i;
    const std::vector<std::uint8_t>& bytes = recording.bios_code[step.code].bytes;
    check(*step.cycles, bytes, step.facts, step.reads, step.writes,
          "BIOS step " + std::to_string(i));
    // A REP string step starts its instruction unless the step before was
    // the same instruction, which stayed on it.
    const bool repeated = step.cycles->setup != 0 || step.cycles->repeats != 0 ||
                          (bytes[0] == 0xF3 || bytes[0] == 0xF2);
    const bool goes_on = i > 0 && recording.bios_steps[i - 1].code == step.code &&
                         recording.bios_steps[i - 1].after.ip == step.before.ip &&
                         recording.bios_steps[i - 1].before.ip == step.before.ip;
    if (repeated) {
      repeated_starts += goes_on ? 0 : 1;
      EXPECT_EQ(step.cycles->setup != 0, !goes_on) << "BIOS step " << i;
    }
    setups += step.cycles->setup != 0 ? 1 : 0;
  }
  EXPECT_EQ(setups, repeated_starts);
  EXPECT_GT(checked, recording.steps.size() / 2);
  // From the last row every LF scrolls, by REP MOVSW and REP STOSW.
  if (GetParam().start_row == 24) {
    EXPECT_GT(setups, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CycleParts8088, testing::ValuesIn(RUNS),
                         [](const testing::TestParamInfo<Run>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
