// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unistd.h>

#include "omf_fixture.h"
#include "recorded_fixture.h"
#include "trace_json.h"

namespace {

namespace fs = std::filesystem;

std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}

// What the emulated PC's memory holds at each step, seen from outside the
// recorder: the program's stack before every instruction and at the end,
// and the interrupt vectors at the start.
class MemoryWatcher final : public PcObserver {
public:
  MemoryWatcher(std::uint32_t from, std::uint32_t to) : from(from), to(to) {}

  void before_instruction(const CpuState&, const PcMemory& memory) override {
    if (vectors.empty()) {
      for (std::uint32_t at = 0; at < 0x400; at += 2) {
        vectors.push_back(memory.word(at));
      }
    }
    snapshot(memory);
  }
  void at_interrupt(std::uint8_t, const CpuState&) override {}
  void stopped(const CpuState&, const PcMemory& memory) override { snapshot(memory); }

  std::vector<std::vector<std::uint8_t>> stacks; // before step 1, 2, ..., and after the last
  std::vector<std::uint16_t> vectors;

private:
  void snapshot(const PcMemory& memory) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t at = from; at < to; ++at) {
      bytes.push_back(memory.byte(at));
    }
    stacks.push_back(std::move(bytes));
  }

  std::uint32_t from;
  std::uint32_t to;
};

// The memory as the recording's reads and writes make it known, from the
// image on: a viewer's model of it.
struct KnownMemory {
  std::map<std::uint32_t, std::uint8_t> bytes;

  // Checks what was read or replaced against what is known, then learns it.
  void meet(std::uint32_t address, const std::vector<std::uint8_t>& seen, std::size_t step) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const auto [at, fresh] = bytes.try_emplace(address + static_cast<std::uint32_t>(i), seen[i]);
      EXPECT_EQ(unsigned{at->second}, unsigned{seen[i]})
          << "step " << step << " at " << at->first << ": the recording says otherwise before";
    }
  }
  void write(const MemoryWrite& write, std::size_t step) {
    meet(write.address, write.old_bytes, step);
    for (std::size_t i = 0; i < write.bytes.size(); ++i) {
      bytes[write.address + static_cast<std::uint32_t>(i)] = write.bytes[i];
    }
  }
};

bool has_word(const std::vector<std::uint8_t>& bytes, std::uint16_t word) {
  return bytes.size() == 2 && (bytes[0] | bytes[1] << 8) == word;
}

struct Choice {
  const char* name;
  friend void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }
  Processor processor;
  bool careless_bios;
  std::uint16_t high_flags; // bits 12-15 as the processor's PUSHF reads them
};

class RecordedMemory : public testing::TestWithParam<Choice> {};

// Replayed from the image on, the recorded reads and writes hold together
// (each read and each replaced byte is what the replay holds there), give
// every push and pop, and make the stack the emulated PC held before each
// step, every byte from SP to the stack's top known.
TEST_P(RecordedMemory, MakesTheStackThePcHeldAtEveryStep) {
  const Choice& choice = GetParam();
  const Recorded recorded = record({choice.processor, choice.careless_bios});
  const Recording& recording = recorded.recording;
  const ImageLayout& layout = recorded.program.layout;
  const std::uint32_t base = linear(recording.choice.load_segment, 0);
  MemoryWatcher watcher(base + layout.stack_bottom, base + layout.stack_top);
  PcSetup setup;
  setup.load_segment = recording.choice.load_segment;
  setup.processor = choice.processor;
  setup.careless_bios = choice.careless_bios;
  setup.observer = &watcher;
  ASSERT_EQ(run_image(recorded.image, layout, setup).fault, "");
  ASSERT_EQ(watcher.stacks.size(), recording.steps.size() + 1);

  KnownMemory memory;
  memory.meet(base + COM_IMAGE_START, recorded.image, 0);
  std::size_t writes = 0;
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    const Step& step = recording.steps[i];
    for (const MemoryRead& read : step.reads) {
      memory.meet(read.address, read.bytes, i + 1);
    }
    for (const MemoryWrite& write : step.writes) {
      memory.write(write, i + 1);
      ++writes;
    }
    for (const StackWord& pushed : step.pushed) {
      EXPECT_TRUE(std::ranges::any_of(step.writes,
                                      [&](const MemoryWrite& w) {
                                        return w.address == linear(step.after.ss, pushed.first) &&
                                               has_word(w.bytes, pushed.second);
                                      }))
          << "step " << i + 1;
    }
    for (const StackWord& popped : step.popped) {
      EXPECT_TRUE(std::ranges::any_of(step.reads,
                                      [&](const MemoryRead& r) {
                                        return r.address == linear(step.before.ss, popped.first) &&
                                               has_word(r.bytes, popped.second);
                                      }))
          << "step " << i + 1;
    }
    // The stack from SP up after this step, as the PC holds it before the next.
    const std::vector<std::uint8_t>& held = watcher.stacks[i + 1];
    for (std::uint32_t at = std::max<std::uint32_t>(step.after.sp, layout.stack_bottom);
         at < layout.stack_top; ++at) {
      const auto known = memory.bytes.find(base + at);
      ASSERT_NE(known, memory.bytes.end()) << "step " << i + 1 << ": SS:" << at << " unknown";
      ASSERT_EQ(unsigned{known->second}, unsigned{held[at - layout.stack_bottom]})
          << "step " << i + 1 << " at SS:" << at;
    }
  }
  EXPECT_GT(writes, 0U);
}

// FLAGS as the processor's PUSHF reads it, in every register set the
// recording holds, and in the JSON.
TEST_P(RecordedMemory, GivesFlagsAsTheProcessorReadsThem) {
  const Choice& choice = GetParam();
  const Recorded recorded = record({choice.processor, choice.careless_bios});
  const Recording& recording = recorded.recording;
  EXPECT_EQ(recording.initial.flags & 0xF000, choice.high_flags);
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    ASSERT_EQ(recording.steps[i].before.flags & 0xF000, choice.high_flags) << "step " << i + 1;
    ASSERT_EQ(recording.steps[i].after.flags & 0xF000, choice.high_flags) << "step " << i + 1;
  }
  for (const ServiceRecord& call : recording.calls) {
    EXPECT_EQ(call.registers.flags & 0xF000, choice.high_flags);
  }
  const std::string json =
      trace_json("ALPHAMSG.COM", recorded.image, recorded.program, recorded.recording);
  EXPECT_NE(json.find(",\"FLAGS\":" + std::to_string(recording.initial.flags) + "},\n\"steps\""),
            std::string::npos);
}

// Each INT step holds what the CPU does for it: the vector it reads at
// 0000:4n, as the emulated PC's table holds it (none where that is zero),
// and FLAGS, CS and the next instruction's IP pushed below SP, where the
// call returns to.
TEST_P(RecordedMemory, GivesEachIntTheCpusEntry) {
  const Choice& choice = GetParam();
  const Recorded recorded = record({choice.processor, choice.careless_bios});
  MemoryWatcher watcher(0, 0);
  PcSetup setup;
  setup.processor = choice.processor;
  setup.careless_bios = choice.careless_bios;
  setup.observer = &watcher;
  ASSERT_EQ(run_image(recorded.image, recorded.program.layout, setup).fault, "");
  std::size_t entries = 0;
  for (std::size_t i = 0; i < recorded.recording.steps.size(); ++i) {
    const Step& step = recorded.recording.steps[i];
    const CodeInstruction& instruction = recorded.program.code[step.code];
    ASSERT_EQ(step.interrupt.has_value(), instruction.mnemonic == "int") << "step " << i + 1;
    if (!step.interrupt) {
      continue;
    }
    ++entries;
    const InterruptEntry& entry = *step.interrupt;
    ASSERT_EQ(instruction.bytes.size(), 2U);
    EXPECT_EQ(entry.number, instruction.bytes[1]);
    EXPECT_EQ(entry.vector, 4U * instruction.bytes[1]);
    const std::uint16_t offset = watcher.vectors[entry.vector / 2];
    const std::uint16_t segment = watcher.vectors[entry.vector / 2 + 1];
    if (offset == 0 && segment == 0) {
      EXPECT_FALSE(entry.target.has_value()) << "step " << i + 1;
    } else {
      EXPECT_EQ(entry.target, std::make_pair(segment, offset)) << "step " << i + 1;
    }
    const CpuState& before = step.before;
    const auto next = static_cast<std::uint16_t>(before.ip + 2);
    auto below_sp = [&](int words) { return static_cast<std::uint16_t>(before.sp - 2 * words); };
    const std::array<StackWord, 3> frame{StackWord{below_sp(1), before.flags},
                                         StackWord{below_sp(2), before.cs},
                                         StackWord{below_sp(3), next}};
    EXPECT_EQ(entry.frame, frame) << "step " << i + 1;
    EXPECT_EQ(entry.frame[0].second & 0xF000, choice.high_flags);
    if (i + 1 < recorded.recording.steps.size()) {
      EXPECT_EQ(step.after.ip, next) << "step " << i + 1;
    }
  }
  EXPECT_EQ(entries, recorded.recording.calls.size());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, RecordedMemory,
    testing::Values(Choice{"On8086", Processor::I8086, false, 0xF000},
                    Choice{"On80286", Processor::I80286, false, 0},
                    Choice{"On80386", Processor::I80386, false, 0},
                    Choice{"OnVirtual8086", Processor::I80386Virtual8086, false, 0},
                    Choice{"CarelessBiosOn8086", Processor::I8086, true, 0xF000}),
    [](const auto& info) { return std::string(info.param.name); });

// The recording's image and texts: the bytes at their address, and each
// of MSG1 to MSG4 at the line of messages.cpp that holds it, 16 bytes.
TEST(RecordedData, GivesTheImageAndItsTexts) {
  const Recorded recorded = record();
  const ProgramCode& program = recorded.program;
  const std::string json = trace_json("ALPHAMSG.COM", recorded.image, program, recorded.recording);
  EXPECT_TRUE(json.starts_with("{\"format\":2,\"revision\":3,\n")) << json.substr(0, 20);
  std::string hex;
  for (const std::uint8_t byte : recorded.image) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  EXPECT_NE(json.find("\n\"memory\":{\"base\":" + std::to_string(0x10100) + ",\"bytes\":\"" + hex +
                      "\"},\n"),
            std::string::npos);
  ASSERT_EQ(program.data.size(), 4U);
  for (std::size_t i = 0; i < program.data.size(); ++i) {
    const DataItem& item = program.data[i];
    const std::string name = "MSG" + std::to_string(i + 1);
    EXPECT_EQ(item.name, name);
    EXPECT_EQ(item.end - item.start, 16U) << name;
    ASSERT_TRUE(item.source.has_value()) << name;
    const SourceFile& source = program.sources[*item.source];
    EXPECT_EQ(source.path, "program/messages.cpp");
    ASSERT_GE(item.line, 1U) << name;
    ASSERT_LE(item.line, source.lines.size()) << name;
    const std::string text(recorded.image.begin() + (item.start - COM_IMAGE_START),
                           recorded.image.begin() + (item.end - 1 - COM_IMAGE_START));
    EXPECT_EQ(text, "THE #" + std::to_string(i + 1) + " MESSAGE.");
    EXPECT_NE(source.lines[item.line - 1].find('"' + text + '"'), std::string::npos) << name;
    EXPECT_NE(json.find("{\"name\":\"" + name + "\",\"start\":" + std::to_string(item.start) +
                        ",\"end\":" + std::to_string(item.end) +
                        ",\"source\":" + std::to_string(*item.source) +
                        ",\"line\":" + std::to_string(item.line) + "}"),
              std::string::npos)
        << name;
  }
}

// A small program that keeps a local in memory, as a compiler without
// registers to spare does: its stack word holds the letter from the step
// after the mov that wrote it, and the step that reads a byte of the image
// records that byte.
TEST(RecordedLocal, IsOnTheStackFromTheStepAfterItsWrite) {
  const fs::path folder =
      fs::temp_directory_path() / ("alphamsg-trace-local-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<std::uint8_t> code{
      0xBC, 0x00, 0x05,       // mov sp, 0500h
      0x55,                   // push bp
      0x89, 0xE5,             // mov bp, sp
      0x83, 0xEC, 0x02,       // sub sp, 2
      0xC6, 0x46, 0xFE, 0x41, // mov byte [bp-2], 41h   (step 5)
      0x8A, 0x46, 0xFE,       // mov al, [bp-2]
      0xFE, 0x46, 0xFE,       // inc byte [bp-2]        (step 7)
      0xBE, 0x00, 0x01,       // mov si, 0100h
      0x8A, 0x04,             // mov al, [si]           (step 9)
      0xB8, 0x00, 0x4C,       // mov ax, 4C00h
      0xCD, 0x21,             // int 21h
  };
  const SmallProgram small = write_small_program(folder, code);
  const std::vector<std::uint8_t> image = read_image(small.image.string());
  const ProgramCode program = describe_program(
      image, {small.map.string(), folder.string(), folder.string(), small.image.string()});
  const Recording recording = record_run(image, program, {});
  fs::remove_all(folder);
  ASSERT_EQ(recording.steps.size(), 11U);

  KnownMemory memory;
  std::vector<int> local; // the byte at BP-2 after each step, -1 while unknown
  const std::uint32_t at = linear(0x1000, 0x4FC);
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    for (const MemoryWrite& write : recording.steps[i].writes) {
      memory.write(write, i + 1);
    }
    local.push_back(memory.bytes.contains(at) ? memory.bytes[at] : -1);
  }
  const Step& mov = recording.steps[4];
  ASSERT_EQ(mov.writes.size(), 1U);
  EXPECT_EQ(mov.writes[0].address, linear(0x1000, 0x4FC));
  EXPECT_EQ(mov.writes[0].bytes, std::vector<std::uint8_t>{0x41});
  EXPECT_EQ(local[3], -1); // sub sp, 2 reserves it and writes nothing
  EXPECT_EQ(local[4], 0x41);
  EXPECT_EQ(local[5], 0x41);
  EXPECT_EQ(local[6], 0x42);
  EXPECT_EQ(local.back(), 0x42);
  EXPECT_EQ(recording.steps[5].reads.size(), 1U);
  const Step& read = recording.steps[8];
  ASSERT_EQ(read.reads.size(), 1U);
  EXPECT_EQ(read.reads[0].address, linear(0x1000, 0x100));
  EXPECT_EQ(read.reads[0].bytes, std::vector<std::uint8_t>{0xBC});
  EXPECT_TRUE(read.writes.empty());
  const std::string json = trace_json("SMALL.COM", image, program, recording);
  EXPECT_NE(json.find("\"w\":[[" + std::to_string(0x104FC) + ",\"41\",\"00\"]]"),
            std::string::npos);
  EXPECT_NE(json.find("\"r\":[[" + std::to_string(0x10100) + ",\"BC\"]]"), std::string::npos);
}

} // namespace
