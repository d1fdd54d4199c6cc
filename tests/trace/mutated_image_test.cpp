// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "hex_text.h"
#include "options.h"
#include "recording.h"
#include "trace_error.h"

namespace {

namespace fs = std::filesystem;

std::string hex4(std::uint32_t value) {
  return hex(value, 4);
}

// What a recording says the image holds is what it holds: every
// instruction's bytes are the image's at its IP, and every step runs one.
void expect_truthful(const std::vector<std::uint8_t>& image, const ProgramCode& program,
                     const Recording& recording, const std::string& mutation) {
  for (const CodeInstruction& instruction : program.code) {
    ASSERT_LE(instruction.ip - COM_IMAGE_START + instruction.bytes.size(), image.size())
        << mutation;
    EXPECT_TRUE(std::equal(instruction.bytes.begin(), instruction.bytes.end(),
                           image.begin() + (instruction.ip - COM_IMAGE_START)))
        << mutation << ": the code at " << hex4(instruction.ip);
  }
  for (const Step& step : recording.steps) {
    ASSERT_LT(step.code, program.code.size()) << mutation;
    EXPECT_EQ(step.before.ip, program.code[step.code].ip) << mutation;
  }
}

// Every byte of the image, changed: against the build it is refused,
// naming the byte; given as the image the build linked (so that only the
// map and the objects can tell), it is refused or recorded truthfully.
TEST(MutatedImage, IsRefusedOrRecordedTruthfully) {
  const BuildInfo build = this_build();
  const std::vector<std::uint8_t> shipped = read_image(ALPHAMSG_COM);
  const fs::path linked =
      fs::temp_directory_path() / ("alphamsg-mutated-" + std::to_string(getpid()) + ".COM");
  BuildInfo other = build;
  other.linked = linked.string();
  std::size_t refused_by_the_objects = 0;
  std::size_t recorded = 0;
  for (std::size_t offset = 0; offset < shipped.size(); ++offset) {
    for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<std::uint8_t> image = shipped;
      image[offset] ^= flip;
      const std::string mutation =
          "byte " + hex4(static_cast<std::uint32_t>(offset)) + " ^ " + std::to_string(flip);
      try {
        describe_program(image, build);
        ADD_FAILURE() << mutation << " is not refused";
      } catch (const TraceError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("differ first at offset " + hex4(static_cast<std::uint32_t>(offset))),
                  std::string::npos)
            << mutation << ": " << error.what();
      }
      std::ofstream(linked, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()),
                 static_cast<std::streamsize>(image.size()));
      try {
        const ProgramCode program = describe_program(image, other);
        const Recording recording = record_run(image, program, {});
        expect_truthful(image, program, recording, mutation);
        ++recorded;
      } catch (const TraceError&) {
        ++refused_by_the_objects;
      }
    }
  }
  fs::remove(linked);
  // Both ways are taken: the property is not held by refusing everything.
  EXPECT_GT(refused_by_the_objects, 0U);
  EXPECT_GT(recorded, 0U);
}

} // namespace
