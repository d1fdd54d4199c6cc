// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "emulated_pc.h"
#include "omf_fixture.h"
#include "output_file.h"
#include "trace_budget.h"
#include "trace_error.h"
#include "trace_run.h"

namespace {

namespace fs = std::filesystem;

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
  const char* error;      // what the one line on standard error says
  bool real_bios = false; // a case on the real BIOS, left out where it is not built
};

std::vector<std::uint8_t> shipped_image() {
  return read_image(ALPHAMSG_COM);
}

// mov ax, 4C00h; int 21h: a small program that ends, and one that never does.
const std::vector<std::uint8_t> ENDS{0xB8, 0x00, 0x4C, 0xCD, 0x21};
const std::vector<std::uint8_t> LOOPS_FOREVER{0xEB, 0xFE};

SmallProgram small_files(const std::vector<std::uint8_t>& code, const fs::path& folder,
                         const std::string& source_name = "") {
  return write_small_program(folder, code, source_name);
}

// The recorder's arguments for a small program: its own map, objects,
// linked image and source tree.
std::vector<std::string> arguments_for(const SmallProgram& program, const fs::path& folder) {
  return {"--map",
          program.map.string(),
          "--lines",
          program.object.string(),
          "--linked",
          program.image.string(),
          "--sources",
          folder.string(),
          program.image.string()};
}

std::vector<std::string> small_program(const std::vector<std::uint8_t>& code,
                                       const fs::path& folder) {
  return arguments_for(small_files(code, folder), folder);
}

// A small program on the real BIOS, recorded into both files.
std::vector<std::string> on_real_bios(const std::vector<std::uint8_t>& code,
                                      const fs::path& folder) {
  std::vector<std::string> args = small_program(code, folder);
  args.insert(args.begin(), {"--bios", "real", "--json", (folder / "t.json").string(),
                             "--bios-json", (folder / "tb.json").string()});
  return args;
}

// mov cx, 4500; mov ax, 0E0Ah; int 10h; loop; and the end: LF 4,500 times,
// as a loop's count gone wrong would, each LF past the last row a scroll.
const std::vector<std::uint8_t> LF_4500_TIMES{0xB9, 0x94, 0x11, 0xB8, 0x0A, 0x0E, 0xCD, 0x10,
                                              0xE2, 0xF9, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
// mov ax, 0E0Ah; int 10h; jmp back: LF for ever.
const std::vector<std::uint8_t> LF_FOR_EVER{0xB8, 0x0A, 0x0E, 0xCD, 0x10, 0xEB, 0xF9};

// The small program that ends, its map's text changed by `edit`.
std::vector<std::string> with_map(const fs::path& folder, std::string (*edit)(const std::string&)) {
  const SmallProgram program = small_files(ENDS, folder);
  const std::string map = edit(read_text(program.map));
  std::ofstream(program.map, std::ios::binary) << map;
  return arguments_for(program, folder);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The build's map, each line changed by `edit` (empty: left out), beside
// the image it maps.
std::vector<std::string> with_shipped_map(const fs::path& folder,
                                          std::string (*edit)(const std::string&)) {
  std::istringstream map(read_text(ALPHAMSG_MAP));
  std::ofstream changed(folder / "changed.map");
  for (std::string line; std::getline(map, line);) {
    line = edit(line);
    if (!line.empty()) {
      changed << line << "\n";
    }
  }
  return {"--map", (folder / "changed.map").string(), ALPHAMSG_COM};
}

// The small program that ends, with one more line number in its object, at
// an offset of its _TEXT.
std::vector<std::string> with_line_at(const fs::path& folder, std::uint32_t offset) {
  const SmallProgram program = small_files(ENDS, folder);
  const std::string object = read_text(program.object);
  // Before its end record, the last 5 bytes.
  std::vector<std::uint8_t> bytes(object.begin(), object.end() - 5);
  add_omf_record(
      bytes, 0x94,
      {0, 1, 1, 0, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8)});
  add_omf_record(bytes, 0x8A, {0});
  std::ofstream(program.object, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return arguments_for(program, folder);
}

// The small program that ends, its source's text replaced.
std::vector<std::string> with_source(const fs::path& folder, const std::string& text) {
  const SmallProgram program = small_files(ENDS, folder);
  std::ofstream(folder / "small.asm", std::ios::binary) << text;
  return arguments_for(program, folder);
}

// The shipped image changed, given as the image the build linked too: what
// refuses it is the map's and objects' check, not the linked image's.
std::vector<std::string> shipped_changed_and_linked(Folder& test,
                                                    const std::vector<std::uint8_t>& image);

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

std::vector<std::string> shipped_changed_and_linked(Folder& test,
                                                    const std::vector<std::uint8_t>& image) {
  const fs::path path = BadInputToTheRecorder::write_in(test, "ALPHAMSG.COM", image);
  return {"--linked", path.string(), path.string()};
}

TEST_P(BadInputToTheRecorder, GetsOneLineOfErrorAndStatus1) {
  const BadInput& input = GetParam();
  if (input.real_bios && std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built";
  }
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
                   return shipped_changed_and_linked(test, exe);
                 },
                 "starts with MZ"},
        BadInput{"Empty",
                 [](Folder& test, const fs::path&) {
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "EMPTY.COM", {})};
                 },
                 "it is empty"},
        BadInput{"LargerThanASegment",
                 [](Folder&, const fs::path& folder) {
                   // Sparse: its size is refused before a byte is read.
                   const fs::path big = folder / "BIG.COM";
                   std::ofstream{big};
                   fs::resize_file(big, std::uintmax_t{1} << 30);
                   return std::vector<std::string>{big.string()};
                 },
                 "has 1073741824 bytes, more than the 65278 it can have"},
        BadInput{"NotTheImageTheBuildLinked",
                 [](Folder& test, const fs::path&) {
                   // The call CLRSCR's displacement: a run that never clears.
                   std::vector<std::uint8_t> changed = shipped_image();
                   changed[5] = 0;
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "ALPHAMSG.COM", changed)};
                 },
                 "not the one the build linked"},
        BadInput{"LongerThanTheImageTheBuildLinked",
                 [](Folder& test, const fs::path&) {
                   std::vector<std::uint8_t> longer = shipped_image();
                   longer.push_back(0x90);
                   return std::vector<std::string>{
                       BadInputToTheRecorder::write_in(test, "ALPHAMSG.COM", longer)};
                 },
                 "has 168 bytes, that one 167"},
        BadInput{"MapOfAShorterImage",
                 [](Folder& test, const fs::path&) {
                   std::vector<std::uint8_t> longer = shipped_image();
                   longer.push_back(0x90);
                   return shipped_changed_and_linked(test, longer);
                 },
                 "the map does not match the image"},
        BadInput{"MapOfOtherCode",
                 [](Folder& test, const fs::path&) {
                   // mov ax, ... where the entry sets SP.
                   std::vector<std::uint8_t> changed = shipped_image();
                   changed[0] = 0xB8;
                   return shipped_changed_and_linked(test, changed);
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
                   args[5] = ALPHAMSG_COM;
                   return args;
                 },
                 "the map does not match the image"},
        BadInput{"MapWithALongLine",
                 [](Folder&, const fs::path& folder) {
                   return with_map(folder, [](const std::string& map) {
                     return map + "0000:0100      " + std::string(40000, 'x') + "\n";
                   });
                 },
                 "line 8 of the map"},
        BadInput{"MapWithAHugeNumber",
                 [](Folder&, const fs::path& folder) {
                   return with_map(folder, [](const std::string& map) {
                     return replaced(map, "0000:0000       00000105",
                                     "0000:0000       000000000000000000000105");
                   });
                 },
                 "line 2 of the map"},
        BadInput{"MapWithTheStackSwapped",
                 [](Folder&, const fs::path& folder) {
                   return with_map(folder, [](const std::string& map) {
                     const std::string swapped = replaced(map, "stack_bottom", "stack_TOP");
                     return replaced(replaced(swapped, "stack_top", "stack_bottom"), "stack_TOP",
                                     "stack_top");
                   });
                 },
                 "the map puts the stack from 0505h to 0105h"},
        BadInput{"MapNamingAnObjectOutsideItsFolder",
                 [](Folder&, const fs::path& folder) {
                   return with_map(folder, [](const std::string& map) {
                     return replaced(map, "Module: small.obj", "Module: ../small.obj");
                   });
                 },
                 "not a file in the objects' folder"},
        BadInput{
            "ObjectClaimingAGigabyte",
            [](Folder&, const fs::path& folder) {
              const SmallProgram program = small_files(ENDS, folder);
              std::vector<std::uint8_t> object;
              add_omf_record(object, 0x80, {1, 'x'});
              add_omf_record(object, 0x96, {5, '_', 'T', 'E', 'X', 'T', 4, 'C', 'O', 'D', 'E'});
              // A 32-bit SEGDEF of 40000000h bytes.
              add_omf_record(object, 0x99, {0x28, 0, 0, 0, 0x40, 1, 2, 0});
              add_omf_record(object, 0x8A, {0});
              std::ofstream(program.object, std::ios::binary)
                  .write(reinterpret_cast<const char*>(object.data()),
                         static_cast<std::streamsize>(object.size()));
              return arguments_for(program, folder);
            },
            "gives its _TEXT 1073741824 bytes, more than a .COM can hold"},
        BadInput{"SourceNamedOutsideTheTree",
                 [](Folder&, const fs::path& folder) {
                   return arguments_for(small_files(ENDS, folder, "/etc/passwd"), folder);
                 },
                 "/etc/passwd, which is not in the source tree"},
        BadInput{"SourceNamedWithAnEscape",
                 [](Folder&, const fs::path& folder) {
                   return arguments_for(small_files(ENDS, folder, "\x1B[2Jsmall.asm"), folder);
                 },
                 "\\x1B[2Jsmall.asm"},
        BadInput{"ObjectsWithoutTheirLinesNumberedDown",
                 [](Folder&, const fs::path& folder) {
                   return std::vector<std::string>{"--lines", copy_objects(folder, false).string(),
                                                   ALPHAMSG_COM};
                 },
                 "the object with its lines numbered down"},
        BadInput{"JsonNamingALinesDownObject",
                 [](Folder&, const fs::path& folder) {
                   const fs::path objects = copy_objects(folder, true);
                   return std::vector<std::string>{
                       "--lines", objects.string(), "--json",
                       (objects / "lines-down" / "start.obj").string(), ALPHAMSG_COM};
                 },
                 "start.obj, which the recording is read from"},
        BadInput{"LinesNumberedDownOfOtherCode",
                 [](Folder&, const fs::path& folder) {
                   const fs::path objects = copy_objects(folder, true);
                   fs::copy_file(objects / "lines-down" / "clrscr.obj",
                                 objects / "lines-down" / "msgdisp.obj",
                                 fs::copy_options::overwrite_existing);
                   return std::vector<std::string>{"--lines", objects.string(), ALPHAMSG_COM};
                 },
                 "holds other code"},
        BadInput{"SourceLinkedOutsideTheTree",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   fs::remove(folder / "small.asm");
                   fs::create_symlink("/etc/passwd", folder / "small.asm");
                   return args;
                 },
                 "which is not in the source tree"},
        BadInput{"SourceInLatin1",
                 [](Folder&, const fs::path& folder) {
                   return with_source(folder, "db 184 ; \xE9t\xE9\ndb 0\ndb 76\ndb 205\ndb 33\n");
                 },
                 "line 1 of the source small.asm is not UTF-8 text"},
        BadInput{"SourceWithAnEscape",
                 [](Folder&, const fs::path& folder) {
                   return with_source(folder, "db 184\ndb 0 ; \x1B[2J\ndb 76\ndb 205\ndb 33\n");
                 },
                 "line 2 of the source small.asm holds the control byte 1Bh"},
        BadInput{"LinesPastItsSource",
                 [](Folder&, const fs::path& folder) { return with_source(folder, "db 184\n"); },
                 "which has 1"},
        BadInput{"JsonNamingTheImage",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   args.insert(args.begin(), {"--json", (folder / "SMALL.COM").string()});
                   return args;
                 },
                 "is the same file as"},
        BadInput{"JsonNamingTheMapThroughALink",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   fs::create_symlink(folder / "small.map", folder / "trace.json");
                   args.insert(args.begin(), {"--json", (folder / "trace.json").string()});
                   return args;
                 },
                 "is the same file as"},
        BadInput{"JsonNamingTheSourceByAHardLink",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   fs::create_hard_link(folder / "small.asm", folder / "trace.json");
                   args.insert(args.begin(), {"--json", (folder / "trace.json").string()});
                   return args;
                 },
                 "is the same file as"},
        BadInput{"JsonNamingAFifo",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   mkfifo((folder / "trace.json").c_str(), 0600);
                   args.insert(args.begin(), {"--json", (folder / "trace.json").string()});
                   return args;
                 },
                 "trace.json: it is not a regular file"},
        // Named up out of a folder that is not there: the FIFO is found
        // only once the path is resolved.
        BadInput{"JsonNamingAFifoThroughAMissingFolder",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   mkfifo((folder / "trace.json").c_str(), 0600);
                   args.insert(args.begin(),
                               {"--json", (folder / "missing" / ".." / "trace.json").string()});
                   return args;
                 },
                 "trace.json: it is not a regular file"},
        BadInput{"SourceNamedUpOutOfTheTree",
                 [](Folder&, const fs::path& folder) {
                   return arguments_for(small_files(ENDS, folder, "../../small.asm"), folder);
                 },
                 "../../small.asm, which is not in the source tree"},
        BadInput{"JsonNamingNoFile",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   args.insert(args.begin(), {"--json", ""});
                   return args;
                 },
                 "--json needs a file name, not an empty one"},
        BadInput{"FarReturn",
                 [](Folder&, const fs::path& folder) { return small_program({0xCB}, folder); },
                 "the code at 0100h is a far transfer (retf)"},
        BadInput{"FarJump",
                 [](Folder&, const fs::path& folder) {
                   // jmp 1000h:0105h, the very next instruction, and the end.
                   return small_program(
                       {0xEA, 0x05, 0x01, 0x00, 0x10, 0xB8, 0x00, 0x4C, 0xCD, 0x21}, folder);
                 },
                 "the code at 0100h is a far transfer (ljmp)"},
        BadInput{
            "NeverEnds",
            [](Folder&, const fs::path& folder) { return small_program(LOOPS_FOREVER, folder); },
            "does not end"},
        BadInput{"MapWithARoutineRenamed",
                 [](Folder&, const fs::path& folder) {
                   return with_shipped_map(folder, [](const std::string& line) {
                     return replaced(line, " OUTCHAR(", " PWNED(");
                   });
                 },
                 "the map names PWNED in outchar.obj, which the object"},
        BadInput{"MapWithoutTheTexts",
                 [](Folder&, const fs::path& folder) {
                   return with_shipped_map(folder, [](const std::string& line) {
                     return line.find(" MESSAGES[") == std::string::npos ? line : "";
                   });
                 },
                 "defines MESSAGES, which the map does not name in messages.obj"},
        BadInput{"MapWithoutAModuleLine",
                 [](Folder&, const fs::path& folder) {
                   return with_shipped_map(folder, [](const std::string& line) {
                     return line.starts_with("Module: messages.obj") ? "" : line;
                   });
                 },
                 "the map names MESSAGES in clrscr.obj, which the object"},
        BadInput{"LineNumberPastItsCode",
                 [](Folder&, const fs::path& folder) { return with_line_at(folder, 0x105); },
                 "numbers a line at offset 261 of its _TEXT, past its 261 bytes of code"},
        BadInput{"SourceWithACsi",
                 [](Folder&, const fs::path& folder) {
                   return with_source(folder, "db 184 ; \xC2\x9B"
                                              "2J\ndb 0\ndb 76\ndb 205\ndb 33\n");
                 },
                 "line 1 of the source small.asm holds the control character U+009B"},
        BadInput{"SourceWithAnOsc",
                 [](Folder&, const fs::path& folder) {
                   return with_source(folder, "db 184\ndb 0\ndb 76 ; \xC2\x9D"
                                              "0;x\xC2\x9C\ndb 205\ndb 33\n");
                 },
                 "line 3 of the source small.asm holds the control character U+009D"},
        BadInput{"SourceWithARightToLeftOverride",
                 [](Folder&, const fs::path& folder) {
                   return with_source(folder,
                                      "db 184\ndb 0\ndb 76\ndb 205 ; \xE2\x80\xAEx\ndb 33\n");
                 },
                 "line 4 of the source small.asm holds the control character U+202E"},
        BadInput{"SourceWithALeftToRightIsolate",
                 [](Folder&, const fs::path& folder) {
                   return with_source(folder,
                                      "db 184\ndb 0\ndb 76\ndb 205\ndb 33 ; \xE2\x81\xA6x\n");
                 },
                 "line 5 of the source small.asm holds the control character U+2066"},
        BadInput{"MapWithAC1Control",
                 [](Folder&, const fs::path& folder) {
                   return with_map(folder, [](const std::string& map) {
                     return replaced(map, "entry", "entry \xC2\x85");
                   });
                 },
                 "line 4 of the map"},
        BadInput{"SourceNamedWithAnOverride",
                 [](Folder&, const fs::path& folder) {
                   return arguments_for(small_files(ENDS, folder, "\xE2\x80\xAEmsa.llams"),
                                        folder);
                 },
                 "\\u202Emsa.llams"},
        BadInput{"SourceNamedWithANul",
                 [](Folder&, const fs::path& folder) {
                   return arguments_for(
                       small_files(ENDS, folder, std::string("small.asm\0.txt", 14)), folder);
                 },
                 "small.asm\\x00.txt, whose name holds a NUL byte"},
        BadInput{"UndefinedOpcode",
                 [](Folder&, const fs::path& folder) {
                   return small_program({0x90, 0x90, 0x0F, 0xFF, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
                                        folder);
                 },
                 "runs an undefined opcode at 1000:0102h"},
        BadInput{"ReadsOneByteOutside",
                 [](Folder&, const fs::path& folder) {
                   // mov al, [0]: the PSP's first byte.
                   return small_program({0xA0, 0x00, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21}, folder);
                 },
                 "reads 1 byte at 10000h"},
        BadInput{"LinesNamingNoFolder",
                 [](Folder&, const fs::path& folder) {
                   return std::vector<std::string>{
                       "--lines", (folder / "no" / "such" / "objects").string(), ALPHAMSG_COM};
                 },
                 "no/such/objects: it is neither a folder nor a file"},
        BadInput{"JsonNamingTheMapThroughAMissingFolder",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = small_program(ENDS, folder);
                   args.insert(args.begin(),
                               {"--json", (folder / "missing" / ".." / "small.map").string()});
                   return args;
                 },
                 "is the same file as"},
        // The page finds the BIOS part beside the recording by its name.
        BadInput{"BiosJsonInAnotherFolder",
                 [](Folder&, const fs::path& folder) {
                   std::vector<std::string> args = on_real_bios(ENDS, folder);
                   fs::create_directory(folder / "part");
                   args[5] = (folder / "part" / "tb.json").string();
                   return args;
                 },
                 "--bios-json names a file in another folder than --json's", true},
        BadInput{"LineFeeds4500TimesOnTheRealBios",
                 [](Folder&, const fs::path& folder) { return on_real_bios(LF_4500_TIMES, folder); },
                 "the recording outgrows its budget of 64 MiB", true},
        BadInput{"LineFeedsForEverOnTheRealBios",
                 [](Folder&, const fs::path& folder) { return on_real_bios(LF_FOR_EVER, folder); },
                 "the recording outgrows its budget of 64 MiB", true},
        BadInput{
            "UnknownProcessor",
            [](Folder&,
               const fs::path&) { return std::vector<std::string>{"--cpu", "8088", ALPHAMSG_COM}; },
            "--cpu takes 8086, 286, 386 or v86"},
        BadInput{"StartRowPastTheLastRow",
                 [](Folder&, const fs::path&) {
                   return std::vector<std::string>{"--start-row", "25", ALPHAMSG_COM};
                 },
                 "--start-row takes a row from 0 to 24, not '25'"},
        BadInput{"CursorPastTheLastColumn",
                 [](Folder&, const fs::path&) {
                   return std::vector<std::string>{"--bios", "real", "--cursor", "24,80",
                                                   ALPHAMSG_COM};
                 },
                 "--cursor takes ROW,COL, a row from 0 to 24 and a column from 0 to 79, not "
                 "'24,80'"}),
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
  EXPECT_NE(recorded.find("\"asm\":\"int 0x21\",\"routine\":0,\"source\":0,\"line\":4,"
                          "\"mnemonic\":\"int\",\"flow\":\"int\",\"int_number\":33,\"reads\":"),
            std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("\"ended\":true,\"code\":0}"), std::string::npos) << recorded;
}

// Each file the recorder reads, made a FIFO (which would block a plain
// open), a link to /dev/zero (which never ends) or a folder: refused at
// once, never read.
enum class NotRegular { Fifo, DevZero, Folder };
struct OddFile {
  const char* name;
  friend void PrintTo(const OddFile& c, std::ostream* os) { *os << c.name; }
  const char* file; // of the small program
  NotRegular kind;
  const char* error;
};

class NotARegularFile : public Folder, public testing::WithParamInterface<OddFile> {};

TEST_P(NotARegularFile, IsRefusedWithoutReadingIt) {
  const OddFile& odd = GetParam();
  const std::vector<std::string> args = small_program(ENDS, folder);
  const fs::path path = folder / odd.file;
  fs::remove(path);
  switch (odd.kind) {
  case NotRegular::Fifo:
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    break;
  case NotRegular::DevZero:
    fs::create_symlink("/dev/zero", path);
    break;
  case NotRegular::Folder:
    fs::create_directory(path);
    break;
  }
  const TraceRun run = run_trace(folder, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(odd.error), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotARegularFile,
    testing::Values(
        OddFile{"ImageFifo", "SMALL.COM", NotRegular::Fifo, "SMALL.COM is not a regular file"},
        OddFile{"ImageDevZero", "SMALL.COM", NotRegular::DevZero,
                "SMALL.COM is not a regular file"},
        OddFile{"ImageFolder", "SMALL.COM", NotRegular::Folder, "SMALL.COM is not a regular file"},
        OddFile{"MapFifo", "small.map", NotRegular::Fifo, "the map"},
        OddFile{"MapDevZero", "small.map", NotRegular::DevZero, "the map"},
        OddFile{"MapFolder", "small.map", NotRegular::Folder, "the map"},
        OddFile{"ObjectFifo", "small.obj", NotRegular::Fifo, "the object file"},
        OddFile{"ObjectDevZero", "small.obj", NotRegular::DevZero, "the object file"},
        OddFile{"ObjectFolder", "small.obj", NotRegular::Folder, "the object file"},
        OddFile{"SourceFifo", "small.asm", NotRegular::Fifo, "small.asm is not a regular file"},
        // A link to /dev/zero leads out of the source tree.
        OddFile{"SourceDevZero", "small.asm", NotRegular::DevZero, "not in the source tree"},
        OddFile{"SourceFolder", "small.asm", NotRegular::Folder,
                "small.asm is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording that cannot be written whole (here: files limited to 512 bytes,
// as a full disk would cut it) leaves the file it was to replace as it was,
// and no half-written file beside it.
TEST_F(Folder, AWriteThatFailsLeavesTheOldRecordingWhole) {
  std::vector<std::string> args = small_program(ENDS, folder);
  const fs::path json = folder / "trace.json";
  std::ofstream(json) << "{\"old\":true}\n";
  args.insert(args.begin(), {"sh", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$@\"", "sh",
                             ALPHAMSG_TRACE, "--json", json.string()});
  const TraceRun run = run_command(folder, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("alphamsg-trace: cannot write " + json.string()), std::string::npos)
      << run.err;
  EXPECT_EQ(read_text(json), "{\"old\":true}\n");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files += entry.path().filename().string().starts_with("trace.json") ? 1 : 0;
  }
  EXPECT_EQ(files, 1U);
}

// Both files of a recording on the real BIOS, where the second cannot be
// written: the old pair is left as it was, not a new BIOS part beside an
// old trace.json that names another, and no new file beside them. (A
// read-only folder would stop the first file too, and the tests run as
// root, which writes there anyway.)
struct UnwritableFile {
  const char* name;
  friend void PrintTo(const UnwritableFile& c, std::ostream* os) { *os << c.name; }
  bool fifo; // else a folder
};

class UnwritableRecording : public Folder, public testing::WithParamInterface<UnwritableFile> {};

TEST_P(UnwritableRecording, LeavesTheOldPairWhole) {
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built";
  }
  const fs::path site = folder / "site";
  fs::create_directory(site);
  std::vector<std::string> args = small_program(ENDS, folder);
  std::ofstream(site / "tb.json") << "old part\n";
  if (GetParam().fifo) {
    ASSERT_EQ(mkfifo((site / "t.json").c_str(), 0600), 0);
  } else {
    fs::create_directory(site / "t.json");
  }
  args.insert(args.begin(), {"--bios", "real", "--json", (site / "t.json").string(), "--bios-json",
                             (site / "tb.json").string()});
  const TraceRun run = run_trace(folder, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "alphamsg-trace: cannot write " + (site / "t.json").string() +
                         ": it is not a regular file\n");
  EXPECT_EQ(read_text(site / "tb.json"), "old part\n");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(site)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"t.json", "tb.json"}));
}

INSTANTIATE_TEST_SUITE_P(SecondFiles, UnwritableRecording,
                         testing::Values(UnwritableFile{"AFolder", false},
                                         UnwritableFile{"AFifo", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default run on the real BIOS in memory: unicorn's 1 GiB code buffer
// is never flushed whole, which would make every page of it resident.
TEST_F(Folder, TheRealBiosRunTakesLessThan100MB) {
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built";
  }
  const TraceRun run =
      run_trace(folder, {"--bios", "real", "--json", (folder / "t.json").string(), "--bios-json",
                         (folder / "tb.json").string(), ALPHAMSG_COM});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(run.peak_kilobytes, 100'000);
}

// A file of the recording past its budget is refused whole: nothing of it
// is written.
TEST_F(Folder, AFileOverItsBudgetIsNotWritten) {
  const fs::path path = folder / "big.json";
  EXPECT_THROW(replace_file(path.string(), std::string(RECORDING_FILE_BUDGET + 1, ' ')),
               TraceError);
  EXPECT_TRUE(fs::is_empty(folder));
  replace_file(path.string(), std::string(RECORDING_FILE_BUDGET, ' '));
  EXPECT_EQ(fs::file_size(path), RECORDING_FILE_BUDGET);
}

// A pair of files whose second is past its budget: neither is written.
TEST_F(Folder, APairWithAFileOverItsBudgetIsNotWritten) {
  const fs::path first = folder / "first.json";
  std::ofstream(first) << "old\n";
  const std::string big(RECORDING_FILE_BUDGET + 1, ' ');
  const std::vector<OutputFile> files{{first.string(), "new\n"},
                                      {(folder / "second.json").string(), big}};
  EXPECT_THROW(replace_files(files), TraceError);
  EXPECT_EQ(read_text(first), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// --json and --bios-json naming one new file by two paths: refused before
// a byte is written, not written twice.
class OneFileByTwoPaths : public Folder, public testing::WithParamInterface<const char*> {};

TEST_P(OneFileByTwoPaths, IsRefusedAndNothingIsWritten) {
  if (std::string(ALPHAMSG_BIOS_ROM).empty()) {
    GTEST_SKIP() << "the real BIOS is not built";
  }
  fs::create_directory(folder / "sub");
  const TraceRun run =
      run_trace(folder, {"--bios", "real", "--json", (folder / "x.json").string(), "--bios-json",
                         (folder / GetParam()).string(), ALPHAMSG_COM});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "alphamsg-trace: --json and --bios-json name the same file\n");
  EXPECT_FALSE(fs::exists(folder / "x.json"));
}

INSTANTIATE_TEST_SUITE_P(Paths, OneFileByTwoPaths,
                         testing::Values("x.json", "./x.json", "sub/../x.json",
                                         "missing/../x.json"));

// /dev/stdout on a pipe is a link to the pipe, not to a path: refused as a
// file that is not regular, not as one that is missing.
TEST_F(Folder, ALinkToAPipeIsRefusedAsNotARegularFile) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::vector<std::string> args = small_program(ENDS, folder);
  const std::string link = "/proc/self/fd/" + std::to_string(ends[1]);
  args.insert(args.begin(), {"--json", link});
  const TraceRun run = run_trace(folder, args);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "alphamsg-trace: cannot write " + link + ": it is not a regular file\n");
}

} // namespace
