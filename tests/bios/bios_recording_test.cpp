// SPDX-License-Identifier: MIT
// The real BIOS's instructions as the recorder records them: every one the
// emulated PC ran, in the call that ran it, placed in the BIOS's listing,
// with the stack it took and its cycles; the BIOS's part of the JSON within
// its budget and named by the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "gzip_size.h"
#include "recorded_fixture.h"
#include "step_facts_check.h"
#include "terminal_view.h"
#include "trace_budget.h"
#include "trace_json.h"

namespace {

bool have_bios() {
  return !std::string(ALPHAMSG_BIOS_ROM).empty();
}

Recorded record_on_real_bios(int start_row) {
  RunChoice choice;
  choice.real_bios = true;
  choice.start_row = start_row;
  return record(choice);
}

std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}

class RecordedBios : public testing::TestWithParam<int> {
protected:
  void SetUp() override {
    if (!have_bios()) {
      GTEST_SKIP() << "the real BIOS is not built (tools/pc-bios)";
    }
  }
};

// Each call's steps are the emulated PC's count of its instructions, and
// the stack it took, found again from the recorded writes, is its count.
TEST_P(RecordedBios, HasEveryInstructionAndTheStackOfEachCall) {
  const Recorded recorded = record_on_real_bios(GetParam());
  const Recording& recording = recorded.recording;
  const PcRun& run = recording.run;
  ASSERT_EQ(recording.bios_calls.size(), run.bios_calls.size());
  EXPECT_EQ(recording.bios_steps.size(), run.bios_instructions);
  std::size_t next = 0;
  std::uint32_t peak = 0;
  std::uint64_t cycles = 0;
  for (std::size_t c = 0; c < recording.bios_calls.size(); ++c) {
    const BiosCallRecord& call = recording.bios_calls[c];
    SCOPED_TRACE("call " + std::to_string(call.call + 1));
    EXPECT_EQ(call.call, run.bios_calls[c].call);
    EXPECT_EQ(call.first, next);
    EXPECT_EQ(call.end - call.first, run.bios_calls[c].instructions);
    next = call.end;
    const Step& caller = recording.steps[recording.calls[call.call].step - 1];
    ASSERT_TRUE(caller.interrupt);
    const std::uint32_t caller_sp = linear(caller.before.ss, caller.before.sp);
    std::uint32_t lowest = caller_sp - 6; // the INT's own frame
    std::uint64_t call_cycles = 0;
    for (std::size_t i = call.first; i < call.end; ++i) {
      const BiosStepRecord& step = recording.bios_steps[i];
      for (const MemoryWrite& write : step.writes) {
        if (write.address < caller_sp && write.address >= caller_sp - 0x400) {
          lowest = std::min(lowest, write.address);
        }
      }
      ASSERT_TRUE(step.cycles) << "step " << i;
      call_cycles += step.cycles->total();
    }
    EXPECT_EQ(caller_sp - lowest, call.cost.stack_bytes);
    EXPECT_EQ(call.cost.stack_bytes, run.bios_calls[c].stack_bytes);
    EXPECT_EQ(call_cycles, run.bios_calls[c].cycles);
    peak = std::max(peak, caller_sp - lowest);
    cycles += call_cycles;
  }
  EXPECT_EQ(next, recording.bios_steps.size());
  EXPECT_EQ(peak, run.bios_peak_stack_bytes);
  EXPECT_EQ(cycles, run.bios_cycles);
  std::uint64_t program_cycles = 0;
  for (const Step& step : recording.steps) {
    ASSERT_TRUE(step.cycles);
    program_cycles += step.cycles->total();
  }
  EXPECT_EQ(program_cycles, run.cycles);
}

// The program's INT step holds what its call wrote in all: from what stood
// there before the INT, the CPU's frame and then the BIOS's writes one by
// one, each finding there what it says it replaced, leave what the step
// says the call left.
TEST_P(RecordedBios, WritesOfTheCallAddUpToTheIntSteps) {
  const Recorded recorded = record_on_real_bios(GetParam());
  const Recording& recording = recorded.recording;
  for (const BiosCallRecord& call : recording.bios_calls) {
    SCOPED_TRACE("call " + std::to_string(call.call + 1));
    const Step& caller = recording.steps[recording.calls[call.call].step - 1];
    ASSERT_TRUE(caller.interrupt);
    std::map<std::uint32_t, std::uint8_t> memory;
    std::map<std::uint32_t, std::uint8_t> left;
    for (const MemoryWrite& run : caller.writes) {
      for (std::size_t i = 0; i < run.bytes.size(); ++i) {
        const auto at = run.address + static_cast<std::uint32_t>(i);
        ASSERT_TRUE(left.emplace(at, run.bytes[i]).second) << "runs overlap at " << at;
        memory[at] = run.old_bytes[i];
      }
    }
    auto write = [&](std::uint32_t address, const std::vector<std::uint8_t>& bytes,
                     const std::vector<std::uint8_t>& old_bytes) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto at = address + static_cast<std::uint32_t>(i);
        ASSERT_EQ(memory.count(at), 1U) << "a write outside the step's runs at " << at;
        if (!old_bytes.empty()) {
          ASSERT_EQ(memory[at], old_bytes[i]) << "at " << at;
        }
        memory[at] = bytes[i];
      }
    };
    for (const auto& [offset, word] : caller.interrupt->frame) {
      write(linear(caller.before.ss, offset),
            {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)}, {});
    }
    for (std::size_t i = call.first; i < call.end; ++i) {
      for (const MemoryWrite& step_write : recording.bios_steps[i].writes) {
        write(step_write.address, step_write.bytes, step_write.old_bytes);
      }
    }
    EXPECT_EQ(memory, left);
  }
}

// A teletype call runs into the teletype function, whose instructions are
// its lines of video.inc, from the label on.
TEST_P(RecordedBios, PlacesTheTeletypeInItsFunctionsSource) {
  const Recorded recorded = record_on_real_bios(GetParam());
  const Recording& recording = recorded.recording;
  const std::optional<std::uint32_t> function = recording.bios_listing->address_of("int_10_fn0E");
  ASSERT_TRUE(function);
  const std::map<int, std::string>* video = recording.bios_listing->file("video.inc");
  ASSERT_NE(video, nullptr);
  const BiosCallRecord& call = recording.bios_calls[1]; // 'A'
  ASSERT_EQ(recording.calls[call.call].character, 'A');
  std::size_t in_function = 0;
  for (std::size_t i = call.first; i < call.end; ++i) {
    const BiosStepRecord& step = recording.bios_steps[i];
    const BiosInstruction& instruction = recording.bios_code[step.code];
    ASSERT_TRUE(instruction.source) << "step " << i;
    const BiosSourceLine& line = *instruction.source;
    EXPECT_EQ(line.file, "video.inc");
    const std::string& listed = video->at(line.line);
    EXPECT_EQ(listed.find(line.text), listed.find_first_not_of(" \t")) << line.text;
    if (line.routine != "int_10_fn0E" || step.depth != 1) {
      continue;
    }
    if (in_function++ == 0) {
      EXPECT_EQ(linear(instruction.cs, instruction.ip), *function);
      EXPECT_EQ(video->at(line.line - 1), "int_10_fn0E:");
    }
  }
  EXPECT_GT(in_function, 10U);
}

// The cost table's cycles add up to the run's, the program's alone and
// with the BIOS's inside its calls, and it gives the BIOS's stack.
TEST_P(RecordedBios, CostTableAddsUpToTheRunsCycles) {
  const Recorded recorded = record_on_real_bios(GetParam());
  std::ostringstream out;
  print_run(out, recorded.program, recorded.recording, {});
  std::istringstream lines(out.str());
  std::string line;
  auto column = [&](std::size_t from, std::size_t to) {
    const std::string text = line.size() > from ? line.substr(from, to - from) : "";
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find(' ', first) - first);
  };
  std::uint64_t cycles = 0;
  std::uint64_t with_bios = 0;
  bool totalled = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("  code")) {
      EXPECT_EQ(std::stoull(column(34, 40)), cycles);
      EXPECT_EQ(std::stoull(column(49, 56)), with_bios);
      EXPECT_EQ(cycles, recorded.recording.run.cycles);
      EXPECT_EQ(with_bios, recorded.recording.run.cycles + recorded.recording.run.bios_cycles);
      totalled = true;
    } else if (line.size() > 6 && std::isdigit(static_cast<unsigned char>(line[5])) != 0 &&
               !column(34, 40).empty() && column(34, 40) != "-") {
      cycles += std::stoull(column(34, 40));
      with_bios += std::stoull(column(49, 56));
    }
  }
  EXPECT_TRUE(totalled);
  // And the most the BIOS pushed below the caller's SP.
  EXPECT_NE(out.str().find("The BIOS's stack below the caller's SP, at most: " +
                           std::to_string(recorded.recording.run.bios_peak_stack_bytes) +
                           " bytes in the run;\n"),
            std::string::npos);
}

// Every BIOS step's kind, jump, addresses and port are what it did, and
// the BIOS part says them: a step's sixth item, its code's last fields.
TEST_P(RecordedBios, SaysWhatEachStepDid) {
  const Recorded recorded = record_on_real_bios(GetParam());
  const Recording& recording = recorded.recording;
  std::size_t with_facts = 0;
  std::size_t ports = 0;
  for (std::size_t i = 0; i < recording.bios_steps.size(); ++i) {
    const BiosStepRecord& step = recording.bios_steps[i];
    const BiosInstruction& code = recording.bios_code[step.code];
    expect_true_facts({code.text, code.mnemonic, code.bytes, code.facts, step.before, step.after,
                       step.reads, step.writes, step.facts},
                      "BIOS step " + std::to_string(i));
    const StepFacts& facts = step.facts;
    with_facts += facts.taken || !facts.addresses.empty() || facts.port ? 1 : 0;
    ports += facts.port ? 1 : 0;
  }
  EXPECT_GT(ports, 0U);
  const std::string part = bios_json("ALPHAMSG.COM", recorded.image, recording);
  // A step with facts ends with them, before its cycles' parts and its
  // derivations: "...,[r],[w],{"taken":...,"split":[...],"from":[...]}]".
  std::size_t objects = 0;
  for (const char* first : {"],{\"taken\"", "],{\"ea\"", "],{\"port\""}) {
    for (std::size_t at = part.find(first); at != std::string::npos;
         at = part.find(first, at + 1)) {
      ++objects;
    }
  }
  EXPECT_EQ(objects, with_facts);
  EXPECT_NE(part.find(",\"mnemonic\":\"out\",\"flow\":\"none\",\"reads\":"), std::string::npos);
  EXPECT_NE(part.find(",\"mnemonic\":\"iret\",\"flow\":\"iret\",\"reads\":"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FromTheTopAndTheLastRow, RecordedBios, testing::Values(0, 24),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Top") : std::string("LastRow");
                         });

// The BIOS's part within its budget, the program's within its own, and the
// two linked: the program's names the part by its sha256, and each of its
// INT steps the call's range of the part's steps. From the last row every
// LF's scroll makes the part four times the size, with a budget of its own.
class RecordedBiosPart : public RecordedBios {};

TEST_P(RecordedBiosPart, IsWithinItsBudgetAndLinkedToTheProgramsPart) {
  const Recorded recorded = record_on_real_bios(GetParam());
  const Recording& recording = recorded.recording;
  const BiosPart part{"trace-bios.json", bios_json("ALPHAMSG.COM", recorded.image, recording)};
  const std::string program =
      trace_json("ALPHAMSG.COM", recorded.image, recorded.program, recording, &part);
  const std::optional<std::size_t> bios_size = gzip_size(part.json);
  const std::optional<std::size_t> program_size = gzip_size(program);
  ASSERT_TRUE(bios_size && program_size);
  EXPECT_LE(*bios_size, GetParam() == 0 ? BIOS_JSON_GZIP_BUDGET : SCROLLING_BIOS_JSON_GZIP_BUDGET);
  EXPECT_LE(*program_size, TRACE_JSON_GZIP_BUDGET);
  const std::vector<std::uint8_t> bytes(part.json.begin(), part.json.end());
  EXPECT_NE(program.find("\n\"bios_part\":{\"file\":\"trace-bios.json\",\"bytes\":" +
                         std::to_string(bytes.size()) + ",\"sha256\":\"" + sha256_hex(bytes) +
                         "\"},\n"),
            std::string::npos);
  EXPECT_NE(program.find("\n\"bios_stack\":" + std::to_string(recording.run.bios_peak_stack_bytes) +
                         ",\n"),
            std::string::npos);
  for (const BiosCallRecord& call : recording.bios_calls) {
    const std::string range =
        "[" + std::to_string(call.first) + "," + std::to_string(call.end) + "]";
    const std::string step_line =
        "\n{\"code\":" + std::to_string(recording.steps[recording.calls[call.call].step - 1].code);
    const std::size_t at = program.find(",\"bios_steps\":" + range);
    ASSERT_NE(at, std::string::npos) << range;
    EXPECT_EQ(program.rfind(step_line, at), program.rfind('\n', at)) << range;
    EXPECT_NE(part.json.find("\n{\"call\":" + std::to_string(call.call) + ",\"steps\":" + range),
              std::string::npos)
        << range;
  }
}

INSTANTIATE_TEST_SUITE_P(FromTheTopAndTheLastRow, RecordedBiosPart, testing::Values(0, 24),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Top") : std::string("LastRow");
                         });

} // namespace
