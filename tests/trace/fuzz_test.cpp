// SPDX-License-Identifier: MIT
// The recorder's inputs fuzzed, bounded and seeded: each case is one of three
// programs, its map, objects, source or image changed a few ways at random,
// run by the recorder built under AddressSanitizer and
// UndefinedBehaviorSanitizer. Whatever it is given, it records (status 0,
// nothing on standard error) or refuses in one line (status 1); a
// sanitizer's report, a crash or a hang fails the case. The programs are of
// the kinds that once got past it: a loop writing LF far too often on the
// real BIOS, thousands of texts beside a large source, and the build's own
// image with its map's names changed or a byte of it changed so that its run
// stops where unicorn leaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <unistd.h>

#include "omf_fixture.h"
#include "trace_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int SHARDS = 4;
constexpr int CASES_PER_SHARD = 80;

bool real_bios_built() {
  return !std::string(ALPHAMSG_BIOS_ROM).empty();
}

Bytes read_bytes(const fs::path& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// One case's files, as the recorder is given them.
struct Inputs {
  std::vector<std::string> args;
  fs::path map;
  std::vector<fs::path> objects;
  fs::path image;  // the linked image too: a change to it is the objects' to refuse
  fs::path source; // empty for the build's own, which stays as it is
  std::string kind;
};

std::vector<std::string> small_arguments(const SmallProgram& program, const fs::path& folder) {
  return {"--map",    program.map.string(),   "--lines",   program.object.string(),
          "--linked", program.image.string(), "--sources", folder.string()};
}

Inputs small_inputs(const SmallProgram& program, const fs::path& folder, std::string kind) {
  return {small_arguments(program, folder),
          program.map,
          {program.object},
          program.image,
          folder / "small.asm",
          std::move(kind)};
}

// mov cx, N; mov ax, 0E0Ah; int 10h; loop; mov ax, 4C00h; int 21h.
Inputs line_feeds(const fs::path& folder, std::uint16_t count) {
  const Bytes code{0xB9,
                   static_cast<std::uint8_t>(count),
                   static_cast<std::uint8_t>(count >> 8),
                   0xB8,
                   0x0A,
                   0x0E,
                   0xCD,
                   0x10,
                   0xE2,
                   0xF9,
                   0xB8,
                   0x00,
                   0x4C,
                   0xCD,
                   0x21};
  Inputs inputs = small_inputs(write_small_program(folder, code), folder, "line feeds");
  if (real_bios_built()) {
    inputs.args.insert(inputs.args.end(),
                       {"--bios", "real", "--bios-json", (folder / "bios.json").string()});
  }
  return inputs;
}

// The program that ends, and after it `count` texts "T0".."Tn".
Inputs many_texts(const fs::path& folder, unsigned count) {
  Bytes data;
  for (unsigned i = 0; i < count; ++i) {
    const std::string text = "T" + std::to_string(i);
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
  }
  return small_inputs(write_small_program(folder, {0xB8, 0x00, 0x4C, 0xCD, 0x21}, "", data), folder,
                      "many texts");
}

// The build's image, map and objects, copied: its sources are the checkout's.
Inputs shipped(const fs::path& folder) {
  Inputs inputs;
  inputs.kind = "the build's image";
  const fs::path built = ALPHAMSG_OBJECTS;
  fs::create_directories(folder / "objects" / "lines-down");
  for (const auto& entry : fs::directory_iterator(built / "lines-down")) {
    if (entry.path().extension() == ".obj") {
      const fs::path name = entry.path().filename();
      fs::copy_file(built / name, folder / "objects" / name);
      fs::copy_file(entry.path(), folder / "objects" / "lines-down" / name);
      inputs.objects.push_back(folder / "objects" / name);
      inputs.objects.push_back(folder / "objects" / "lines-down" / name);
    }
  }
  inputs.map = folder / "alphamsg.map";
  fs::copy_file(ALPHAMSG_MAP, inputs.map);
  inputs.image = folder / "ALPHAMSG.COM";
  fs::copy_file(ALPHAMSG_COM, inputs.image);
  inputs.args = {"--map",    inputs.map.string(),  "--lines", (folder / "objects").string(),
                 "--linked", inputs.image.string()};
  return inputs;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at)) {
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  lines.push_back(text.substr(at));
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    text += i + 1 < lines.size() ? "\n" : "";
  }
  return text;
}

// What a change may put into a text: bytes a terminal acts on, a NUL, a
// quote, an enumeration, a bracket, a name, a long run.
const std::vector<std::string> INSERTS{"\x1B[2J",
                                       "\xC2\x9B",
                                       "\xC2\x9D",
                                       "\xE2\x80\xAE",
                                       std::string(1, '\0'),
                                       "\"",
                                       "enum {",
                                       "[",
                                       "]",
                                       "PWNED",
                                       "\xFF",
                                       "0000:0100      x",
                                       std::string(2000, 'x')};

// One change to one of the case's files, said in words for a failure's
// message.
std::string mutate(const Inputs& inputs, std::mt19937& random) {
  auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  switch (pick(inputs.source.empty() ? 6 : 8)) {
  case 0: { // a line of the map left out: a module, a routine, a text's name
    std::vector<std::string> lines = lines_of(read_text(inputs.map));
    const std::size_t line = pick(lines.size());
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line));
    std::ofstream(inputs.map, std::ios::binary) << joined(lines);
    return "map line " + std::to_string(line + 1) + " left out";
  }
  case 1: { // a word of the map renamed, or a line of it twice
    std::vector<std::string> lines = lines_of(read_text(inputs.map));
    const std::size_t line = pick(lines.size());
    const std::size_t space = lines[line].rfind(' ');
    if (space != std::string::npos && pick(2) == 0) {
      lines[line] = lines[line].substr(0, space + 1) + "PWNED";
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), lines[line]);
    }
    std::ofstream(inputs.map, std::ios::binary) << joined(lines);
    return "map line " + std::to_string(line + 1) + " renamed or doubled";
  }
  case 2: { // bytes put into the map
    std::string text = read_text(inputs.map);
    const std::size_t at = pick(text.size() + 1);
    text.insert(at, INSERTS[pick(INSERTS.size())]);
    std::ofstream(inputs.map, std::ios::binary) << text;
    return "map changed at byte " + std::to_string(at);
  }
  case 3:
  case 4: { // a byte of an object
    const fs::path& object = inputs.objects[pick(inputs.objects.size())];
    Bytes bytes = read_bytes(object);
    const std::size_t at = pick(bytes.size());
    bytes[at] = static_cast<std::uint8_t>(random());
    write_bytes(object, bytes);
    return object.filename().string() + " changed at byte " + std::to_string(at);
  }
  case 5: { // a byte of the image, and so of the linked image
    Bytes bytes = read_bytes(inputs.image);
    const std::size_t at = pick(bytes.size());
    bytes[at] = static_cast<std::uint8_t>(random());
    write_bytes(inputs.image, bytes);
    return "image changed at byte " + std::to_string(at);
  }
  default: { // bytes put into the source
    std::string text = read_text(inputs.source);
    const std::size_t at = pick(text.size() + 1);
    text.insert(at, INSERTS[pick(INSERTS.size())]);
    std::ofstream(inputs.source, std::ios::binary) << text;
    return "source changed at byte " + std::to_string(at);
  }
  }
}

// The case's program: the four found ones first as they were found, then
// each kind with its size drawn and one to three changes.
Inputs make_case(int number, const fs::path& folder, std::mt19937& random, std::string& changes) {
  switch (number) {
  case 0:
    return line_feeds(folder, 4500);
  case 1:
    return many_texts(folder, 32400);
  case 2: {
    Inputs inputs = shipped(folder);
    std::string map = read_text(inputs.map);
    map.replace(map.find(" OUTCHAR("), 9, " PWNED(");
    std::ofstream(inputs.map, std::ios::binary) << map;
    changes = "OUTCHAR renamed PWNED";
    return inputs;
  }
  case 3: { // where unicorn leaks, which the sanitized recorder lets pass
    Inputs inputs = shipped(folder);
    Bytes image = read_bytes(inputs.image);
    image[38] = 5; // MSGDISP's text address: it reads past the image's end
    write_bytes(inputs.image, image);
    changes = "image byte 38 made 5";
    return inputs;
  }
  default:
    break;
  }
  Inputs inputs;
  switch (random() % 3) {
  case 0:
    inputs = line_feeds(folder, static_cast<std::uint16_t>(random()));
    break;
  case 1:
    inputs = many_texts(folder, static_cast<unsigned>(random() % 5000));
    break;
  default:
    inputs = shipped(folder);
    break;
  }
  for (unsigned n = 1 + random() % 3; n > 0; --n) {
    changes += mutate(inputs, random) + "; ";
  }
  return inputs;
}

class FuzzedInputs : public testing::TestWithParam<int> {
protected:
  static void SetUpTestSuite() {
    // A sanitizer's report is told from a refusal by its own status.
    setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=1", 1);
    setenv("UBSAN_OPTIONS", "exitcode=87:print_stacktrace=1:halt_on_error=1", 1);
  }
};

TEST_P(FuzzedInputs, AreRecordedOrRefusedInOneLine) {
  const int shard = GetParam();
  const fs::path base = fs::temp_directory_path() /
                        ("alphamsg-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(shard));
  for (int i = 0; i < CASES_PER_SHARD; ++i) {
    const int number = shard * CASES_PER_SHARD + i;
    const fs::path folder = base / std::to_string(number);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::mt19937 random(static_cast<std::uint32_t>(number));
    std::string changes;
    Inputs inputs = make_case(number, folder, random, changes);
    const fs::path json = folder / "trace.json";
    inputs.args.insert(inputs.args.end(), {"--json", json.string(), inputs.image.string()});
    const TraceRun run = run_trace(folder, inputs.args, ALPHAMSG_TRACE_SANITIZED);
    const std::string what = "case " + std::to_string(number) + ", " + inputs.kind + ": " +
                             changes + "\n" + run.err.substr(0, 4000);
    if (run.status == 0) {
      EXPECT_EQ(run.err, "") << what;
      EXPECT_TRUE(fs::exists(json)) << what;
    } else {
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_TRUE(run.err.starts_with("alphamsg-trace: ")) << what;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what;
    }
    EXPECT_EQ(run.out, "") << what;
    fs::remove_all(folder);
  }
  fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Shards, FuzzedInputs, testing::Range(0, SHARDS));

} // namespace
