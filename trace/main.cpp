// SPDX-License-Identifier: MIT
// alphamsg-trace: runs ALPHAMSG.COM on the emulated PC and records every
// instruction beside the source line that made it, for the terminal or, as
// JSON, for the web page's step view.

#include <filesystem>
#include <iostream>

#include "com_image.h"
#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "terminal_view.h"
#include "trace_error.h"
#include "trace_json.h"

int main(int argc, char** argv) {
  try {
    const Options options =
        parse_options(std::vector<std::string>(argv + 1, argv + argc), this_build());
    if (!options.reply.empty()) {
      std::cout << options.reply << std::flush;
      return std::cout ? 0 : 1;
    }
    const std::vector<std::uint8_t> image = read_com_image(options.image);
    const ProgramCode program = describe_program(image, options.build);
    if (!options.json.empty()) {
      if (!is_utf8(com_image_name(options.image))) {
        throw TraceError("the image's file name is not UTF-8, which the recording cannot hold");
      }
      std::vector<std::string> inputs = program.inputs;
      inputs.push_back(options.image);
      if (options.choice.real_bios) {
        inputs.insert(inputs.end(), {ALPHAMSG_BIOS_ROM, ALPHAMSG_BIOS_LISTING});
      }
      auto check = [&inputs](const std::string& output) {
        for (const std::string& input : inputs) {
          if (!output.empty() && same_output(output, input)) {
            std::string why = "the recording's file " + output;
            why += " is the same file as " + input;
            throw TraceError(why + ", which the recording is read from: name another file");
          }
        }
      };
      check(options.json);
      check(options.bios_json);
      if (!options.bios_json.empty() && same_output(options.bios_json, options.json)) {
        throw TraceError("--json and --bios-json name the same file");
      }
      if (!options.bios_json.empty() &&
          output_folder(options.bios_json) != output_folder(options.json)) {
        throw TraceError("--bios-json names a file in another folder than --json's: the page "
                         "looks for the BIOS part beside the recording, by its file name alone");
      }
    }
    const Recording recording = record_run(image, program, options.choice);
    if (options.json.empty()) {
      print_run(std::cout, program, recording, {options.every_instruction, options.wide});
      std::cout.flush();
      if (!std::cout) {
        throw TraceError("cannot write to standard output");
      }
      return 0;
    }
    const std::string name = com_image_name(options.image);
    if (options.bios_json.empty()) {
      replace_file(options.json, trace_json(name, image, program, recording));
      return 0;
    }
    // The BIOS's part first: the program's names it by its sha256. Both
    // are made before either is written, and written as a pair or not at
    // all.
    const BiosPart part{std::filesystem::path(options.bios_json).filename().string(),
                        bios_json(name, image, recording)};
    if (!is_utf8(part.file)) {
      throw TraceError("the BIOS part's file name is not UTF-8, which the recording cannot hold");
    }
    const std::string program_part = trace_json(name, image, program, recording, &part);
    const std::vector<OutputFile> files{{options.bios_json, part.json},
                                        {options.json, program_part}};
    replace_files(files);
    return 0;
  } catch (const std::exception& error) {
    // A refusal may quote a name read from an input: never send its bytes raw.
    std::cerr << "alphamsg-trace: " << printable(error.what()) << '\n';
    return 1;
  }
}
