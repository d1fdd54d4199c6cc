// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

#include "emulated_pc.h"
#include "omf_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Far longer than a run takes; coreutils' timeout ends one that hangs.
constexpr const char* RUN_BOUND_SECONDS = "60";

struct TraceRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TraceRun run_trace(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> command{"timeout", "-k", "5", RUN_BOUND_SECONDS, ALPHAMSG_TRACE};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const std::string out = (folder / "stdout").string();
  const std::string err = (folder / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  TraceRun run;
  if (posix_spawnp(&child, "timeout", &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start the recorder";
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

class Folder : public testing::Test {
protected:
  void SetUp() override {
    folder =
        fs::temp_directory_path() / ("alphamsg-trace-test-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path path = folder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path folder;
};

// What each bad input is made of, in the folder: the arguments it gives
// the recorder.
struct BadInput {
  const char* name;
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> (*arguments)(Folder& test, const fs::path& folder);
  const char* error; // what the one line on standard error says
};

std::vector<std::uint8_t> shipped_image() {
  return read_image(ALPHAMSG_COM);
}

// mov ax, 4C00h; int 21h: a small program that ends, and one that never does.
const std::vector<std::uint8_t> ENDS{0xB8, 0x00, 0x4C, 0xCD, 0x21};
const std::vector<std::uint8_t> LOOPS_FOREVER{0xEB, 0xFE};

std::vector<std::string> small_program(const std::vector<std::uint8_t>& code,
                                       const fs::path& folder) {
  const SmallProgram program = write_small_program(folder, code);
  return {"--map", program.map.string(), "--lines", program.object.string(),
          program.image.string()};
}

// The build's objects in the folder, with or without their second compile
// (each object has one: those it lists are those of the image).
fs::path copy_objects(const fs::path& folder, bool with_lines_down) {
  const fs::path built = ALPHAMSG_OBJECTS;
  fs::path objects = folder / "objects";
  fs::create_directories(objects / "lines-down");
  for (const auto& entry : fs::directory_iterator(built / "lines-down")) {
    if (entry.path().extension() == ".obj") {
      fs::copy_file(built / entry.path().filename(), objects / entry.path().filename());
      if (with_lines_down) {
        fs::copy_file(entry.path(), objects / "lines-down" / entry.path().filename());
      }
    }
  }
  return objects;
}

class BadInputToTheRecorder : public Folder, public testing::WithParamInterface<BadInput> {
public:
  // For the table: Folder's write, reachable from a plain function.
  static fs::path write_in(Folder& test, const std::string& name,
                           const std::vector<std::uint8_t>& bytes) {
    return static_cast<BadInputToTheRecorder&>(test).write(name, bytes);
  }
};

TEST_P(BadInputToTheRecorder, GetsOneLineOfErrorAndStatus1) {
  const BadInput& input = GetParam();
  const TraceRun run = run_trace(folder, input.arguments(*this, folder));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("alphamsg-trace: ")) << run.err;
  EXPECT_NE(run.err.find(input.error), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputToTheRecorder,
    testing::Values(
        BadInput{"NoImage",
                 [](Folder&, const fs::path& folder) {
                   return std::vector<std::string>{(folder / "ALPHAMSG.COM").string()};
                 },
                 "no image at"},
        BadInput{"NoArguments", [](Folder&, const fs::path&) { return std::vector<std::string>{}; },
                 "no image given; usage: alphamsg-trace"},
        BadInput{"NotNamedCom",
                 [](Folder& test, const fs::path&) {
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "ALPHAMSG.TXT", shipped_image())};
                 },
                 "its name does not end in .COM"},
        BadInput{"AnExe",
                 [](Folder& test, const fs::path&) {
                   std::vector<std::uint8_t> exe = shipped_image();
                   exe[0] = 'M';
                   exe[1] = 'Z';
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "ALPHAMSG.COM", exe)};
                 },
                 "starts with MZ"},
        BadInput{"Empty",
                 [](Folder& test, const fs::path&) {
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "EMPTY.COM", {})};
                 },
                 "it is empty"},
        BadInput{"MapOfAShorterImage",
                 [](Folder& test, const fs::path&) {
                   std::vector<std::uint8_t> longer = shipped_image();
                   longer.push_back(0x90);
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "ALPHAMSG.COM", longer)};
                 },
                 "the map does not match the image"},
        BadInput{"MapOfOtherCode",
                 [](Folder& test, const fs::path&) {
                   // mov ax, ... where the entry sets SP.
                   std::vector<std::uint8_t> changed = shipped_image();
                   changed[0] = 0xB8;
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "ALPHAMSG.COM", changed)};
                 },
                 "the map does not match the image"},
        BadInput{"MapWithARoutineMoved",
                 [](Folder& test, const fs::path& folder) {
                   // OUTCHAR one byte on, its "0000:013b" made "0000:013c".
                   std::istringstream map(read_text(ALPHAMSG_MAP));
                   std::ofstream moved(folder / "moved.map");
                   for (std::string line; std::getline(map, line);) {
                     if (line.find(" OUTCHAR(") != std::string::npos) {
                       const unsigned offset = std::stoul(line.substr(5, 4), nullptr, 16) + 1;
                       char address[8];
                       std::snprintf(address, sizeof address, "%04x", offset);
                       line.replace(5, 4, address);
                     }
                     moved << line << "\n";
                   }
                   return std::vector<std::string>{
                       "--map", (folder / "moved.map").string(),
                       BadInputToTheRecorder::write_in(test, "ALPHAMSG.COM", shipped_image())};
                 },
                 "not where the map puts them"},
        BadInput{"AnotherProgramsMap",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   args.back() = ALPHAMSG_COM;
                   return args;
                 },
                 "the map does not match the image"},
        BadInput{"ObjectsWithoutTheirLinesNumberedDown",
                 [](Folder&, const fs::path& folder) {
                   return std::vector<std::string>{"--lines", copy_objects(folder, false).string(),
                                                   ALPHAMSG_COM};
                 },
                 "the object with its lines numbered down"},
        BadInput{"LinesNumberedDownOfOtherCode",
                 [](Folder&, const fs::path& folder) {
                   const fs::path objects = copy_objects(folder, true);
                   fs::copy_file(objects / "lines-down" / "clrscr.obj",
                                 objects / "lines-down" / "msgdisp.obj",
                                 fs::copy_options::overwrite_existing);
                   return std::vector<std::string>{"--lines", objects.string(), ALPHAMSG_COM};
                 },
                 "holds other code"},
        BadInput{"LinesPastItsSource",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   std::ofstream(folder / "small.asm") << "db 184\n";
                   return args;
                 },
                 "which has 1"},
        BadInput{
            "NeverEnds",
            [](Folder&, const fs::path& folder) { return small_program(LOOPS_FOREVER, folder); },
            "does not end"},
        BadInput{"UnknownProcessor",
                 [](Folder&, const fs::path&) {
                   return std::vector<std::string>{"--cpu", "8088", ALPHAMSG_COM};
                 },
                 "--cpu takes 8086, 286, 386 or v86"}),
    [](const auto& info) { return std::string(info.param.name); });

// The small program the table's last cases are made from is read and
// recorded when it is good: what fails there is the case, not the fixture.
TEST_F(Folder, TheSmallProgramThatEndsIsRecorded) {
  std::vector<std::string> args = small_program(ENDS, folder);
  const fs::path json = folder / "small.json";
  args.insert(args.begin(), {"--json", json.string()});
  const TraceRun run = run_trace(folder, args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string recorded = read_text(json);
  EXPECT_NE(recorded.find("{\"path\":\"small.asm\",\"lines\":[\"db 184\""), std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("\"asm\":\"int 0x21\",\"routine\":0,\"source\":0,\"line\":4}"),
            std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("\"ended\":true,\"code\":0}"), std::string::npos) << recorded;
}

} // namespace
