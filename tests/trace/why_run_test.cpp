// SPDX-License-Identifier: MIT
// --why on the shipped image, through the recorder as a user runs it, on the
// model BIOS and the real one: each chain the questions a learner asks
// first, each line within 80 columns; and every value the run left on the
// screen followed back to where it began, never to a step that says nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

#include "recorded_fixture.h"
#include "terminal_view.h"
#include "trace_run.h"
#include "why_query.h"

namespace {

namespace fs = std::filesystem;

struct WhyExample {
  const char* name;
  friend void PrintTo(const WhyExample& c, std::ostream* os) { *os << c.name; }
  bool real_bios;
  const char* location;
  // What the chain says, each in this order: pieces of its lines.
  std::vector<const char*> says;
  const char* start_row = nullptr; // --start-row, where every line feed scrolls
};

class WhyOnTheShippedImage : public testing::TestWithParam<WhyExample> {
protected:
  void SetUp() override {
    folder =
        fs::temp_directory_path() /
        ("alphamsg-why-test-" + std::to_string(getpid()) + "-" +
         std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" + GetParam().name);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_P(WhyOnTheShippedImage, TellsWhereTheValueCameFrom) {
  const WhyExample& example = GetParam();
  if (example.real_bios && std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built";
  }
  std::vector<std::string> args{"--why", example.location, ALPHAMSG_COM};
  if (example.real_bios) {
    args.insert(args.begin(), {"--bios", "real"});
  }
  if (example.start_row != nullptr) {
    args.insert(args.begin(), {"--start-row", example.start_row});
  }
  const TraceRun run = run_trace(folder, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::size_t at = 0;
  for (const char* piece : example.says) {
    const std::size_t found = run.out.find(piece, at);
    EXPECT_NE(found, std::string::npos) << "no '" << piece << "' after offset " << at << " in\n"
                                        << run.out;
    at = found == std::string::npos ? at : found + 1;
  }
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), TERMINAL_COLUMNS) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhyOnTheShippedImage,
    testing::Values(
        // The letter A as OUTCHAR's INT hands it to the BIOS.
        WhyExample{"TheFirstLetter",
                   false,
                   "AL@20",
                   {"AL as step 20 found it: 41h 'A'.",
                    "[1] AL = 41h 'A', written by step 14:", "sub ax, si  1000:010D  START",
                    "program/start.cpp:25  OUTCHAR(FIRST_LETTER + LETTERS - count);",
                    "from AL [2], SI [3]", "[2] AL = 5Bh '[', written by step 13:", "mov ax, 0x5b",
                    "from the constant 5Bh in the instruction",
                    "[3] SI = 001Ah, written by step 12:", "mov si, 0x1a",
                    "program/start.cpp:23  unsigned count = LETTERS;",
                    "from the constant 001Ah in the instruction"}},
        WhyExample{"TheAlphabetLoopsTest",
                   false,
                   "ZF@26",
                   {"ZF as step 26 found it: 0.", "[1] ZF = 0, written by step 25:",
                    "dec si  1000:0112  START", "program/start.cpp:26  } while (--count != 0);",
                    "from SI [2]", "written by step 12:", "mov si, 0x1a"}},
        WhyExample{"TheTOfTheFirstMessageOnTheModel",
                   false,
                   "screen:1,0",
                   {"B800:00A0, the character of screen:1,0, as the run left it: 54h 'T'.",
                    "[1] B800:00A0 = 54h 'T', written by step", "int 0x10", "OUTCHAR",
                    "from AL [2]", "[2] AL = 54h 'T', written by step", "MSGDISP",
                    "console/msgdisp.cpp", "from 1000:0167 [3]", "at the address DS:SI = 1000:0167",
                    "[3] 1000:0167 = 54h 'T',",
                    "a byte of the image as DOS loaded it: MSG1's first byte",
                    "program/messages.cpp:8  \"THE #1 MESSAGE.\","}},
        WhyExample{"TheFirstCellOnTheRealBios",
                   true,
                   "B800:0000",
                   {"B800:0000, the character of screen:0,0, as the run left it: 41h 'A'.",
                    "[1] B800:0000 = 41h 'A', written by BIOS step",
                    "of the call at step 20:", "and the call, int 0x10 in OUTCHAR, left it so",
                    "stosb", "video.inc:", "at the address ES:DI = B800:0000",
                    "AL = 41h 'A', written by step 14:", "sub ax, si", "program/start.cpp:25",
                    "the constant 5Bh in the instruction",
                    "SI = 001Ah, written by step 12:", "program/start.cpp:23"}},
        WhyExample{"TheTOfTheFirstMessageOnTheRealBios",
                   true,
                   "screen:1,0",
                   {"B800:00A0, the character of screen:1,0, as the run left it: 54h 'T'.",
                    "written by BIOS step", "stosb", "video.inc:", "AL = 54h 'T', written by step",
                    "MSGDISP", "MSG1's first byte", "program/messages.cpp:8"}},
        WhyExample{"TheFirstCellOnTheModel",
                   false,
                   "B800:0000",
                   {"B800:0000, the character of screen:0,0, as the run left it: 41h 'A'.",
                    "[1] B800:0000 = 41h 'A', written by step 20:", "int 0x10  1000:0140  OUTCHAR",
                    "from AL [2]", "[2] AL = 41h 'A', written by step 14:", "sub ax, si",
                    "the constant 5Bh in the instruction", "SI = 001Ah, written by step 12:"}},
        WhyExample{"TheAlphabetLoopsTestOnTheRealBios",
                   true,
                   "zf@26",
                   {"ZF as step 26 found it: 0.", "[1] ZF = 0, written by step 25:", "dec si"}},
        // An attribute no step wrote: as the BIOS set it up, light grey.
        WhyExample{"AnAttributeOnTheRealBios",
                   true,
                   "screen:1,0:attr",
                   {"B800:00A1, the attribute of screen:1,0, as the run left it: 07h.",
                    "[1] B800:00A1 = 07h, as the BIOS's set-up left it before the first step"}},
        // From the last row, the last line feed's scroll moves MSG4's T up a
        // row: the cell from the one below, back to the teletype's.
        WhyExample{"TheTMovedUpByTheModelsScrolls",
                   false,
                   "screen:23,0",
                   {"B800:0E60, the character of screen:23,0, as the run left it: 54h 'T'.",
                    "[1] B800:0E60 = 54h 'T', written by step", "from B800:0F00 [2]",
                    "[2] B800:0F00 = 54h 'T', written by step", "from AL [3]",
                    "AL = 54h 'T', written by step", "mov al, byte ptr [si]", "MSG4's first byte"},
                   "24"},
        // On the real BIOS too: a scroll that moves a T onto a T wrote it,
        // so the chain goes through the BIOS's rep movsw to MSG4's T.
        WhyExample{"TheTMovedUpByTheRealBiosScrolls",
                   true,
                   "screen:23,0",
                   {"B800:0E60, the character of screen:23,0, as the run left it: 54h 'T'.",
                    "[1] B800:0E60 = 54h 'T', written by BIOS step",
                    "rep movsw word ptr es:[di], word ptr [si]", "int_10_fn07.do_copy",
                    "from B800:0F00 [2]", "stosb", "mov al, byte ptr [si]", "MSG4's first byte"},
                   "24"},
        // The IRET's CS from the frame the INT's own entry pushed, from CS.
        WhyExample{"TheFramesCsFromTheIntsEntryOnTheRealBios",
                   true,
                   "CS@21",
                   {"CS as step 21 found it: 1000h.", "written by BIOS step", "iret",
                    "from 1000:059E [2], 1000:059F [7]",
                    "[2] 1000:059E = 00h, written by the INT's entry into the BIOS at step 20:",
                    "int 0x10  1000:0140  OUTCHAR",
                    "as the CPU pushes its frame, loads CS:IP, clears IF and TF", "from CS [3]",
                    "its address from SS = 1000h, SP = 05A2h",
                    "[5] CS = 1000h, as DOS's loader set it before the first step"}},
        // The cursor's word as the first teletype call left it: the BIOS's
        // own steps, back to the cursor its set-up left.
        WhyExample{"TheCursorAfterTheFirstLetterOnTheRealBios",
                   true,
                   "0040:0050@21",
                   {"0040:0050 as step 21 found it: 01h.", "written by BIOS step",
                    "of the call at step 20:", "mov word ptr [bx + 0x50], dx",
                    "inc dl  F000:", "video.inc:1249  inc dl ; move cursor to the next column",
                    "mov dx, word ptr [bx + 0x50]",
                    "0040:0050 = 00h, as the BIOS's set-up left it before the first step"}},
        // On the model, the INT moves the cursor on from itself and AL.
        WhyExample{"TheCursorAfterTheFirstLetterOnTheModel",
                   false,
                   "0040:0050@21",
                   {"0040:0050 as step 21 found it: 01h.",
                    "[1] 0040:0050 = 01h, written by step 20:", "int 0x10  1000:0140  OUTCHAR",
                    "from 0040:0050 [2], 0040:0051 [3], AL [4]",
                    "[2] 0040:0050 = 00h, as the BIOS's set-up left it before the first step",
                    "[4] AL = 41h 'A', written by step 14:"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every byte of the five lines the run left on the screen, character and
// attribute, and the registers and flags at the end, followed back with
// every input: each road ends at a constant, the image, the start state or
// a port, never at a step the recording gives no derivation for.
class EveryChain : public testing::TestWithParam<bool> {};

TEST_P(EveryChain, EndsWhereAValueBegins) {
  const bool real = GetParam();
  if (real && std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built";
  }
  RunChoice choice;
  choice.real_bios = real;
  const Recorded recorded = record(choice);
  std::vector<WhyQuestion> questions;
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 26; ++column) {
      for (const bool attribute : {false, true}) {
        WhyQuestion question;
        question.cell = ScreenCell{row, column, attribute};
        question.location = {
            Location::Kind::Memory,
            TEXT_SCREEN + static_cast<std::uint32_t>(row * 160 + column * 2 + (attribute ? 1 : 0))};
        questions.push_back(question);
      }
    }
  }
  for (std::uint32_t part = 0; part < static_cast<std::uint32_t>(RegisterPart::IP); ++part) {
    questions.push_back({{Location::Kind::Register, part}, std::nullopt, std::nullopt});
  }
  for (std::uint32_t flag = 0; flag <= static_cast<std::uint32_t>(Flag::OF); ++flag) {
    questions.push_back({{Location::Kind::Flag, flag}, std::nullopt, std::nullopt});
  }
  for (const WhyQuestion& question : questions) {
    const WhyChain chain =
        follow_why(recorded.recording, recorded.image, question, {true, MOST_WHY_NODES});
    EXPECT_EQ(chain.left_out, 0U);
    for (const WhyNode& node : chain.nodes) {
      const bool step = node.writer.kind == Writer::Kind::ProgramStep ||
                        node.writer.kind == Writer::Kind::BiosStep ||
                        node.writer.kind == Writer::Kind::InterruptEntry;
      EXPECT_TRUE(!step || node.derivation != nullptr)
          << location_text(question.location, 0x1000) << ": step " << node.writer.step
          << " BIOS step " << node.writer.bios_step << " wrote "
          << location_text(node.location, 0x1000) << " from nothing recorded";
      EXPECT_TRUE(node.value.has_value() || node.writer.kind == Writer::Kind::BiosSetup ||
                  node.writer.kind == Writer::Kind::Loader)
          << location_text(node.location, 0x1000) << " has no value";
      for (const WhyLink& link : node.links) {
        EXPECT_TRUE(link.input.kind != Input::Kind::Read || link.node.has_value());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bioses, EveryChain, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Real" : "Model"; });

} // namespace
