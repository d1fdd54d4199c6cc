// SPDX-License-Identifier: MIT
// alphamsg-trace: runs ALPHAMSG.COM on the emulated PC and records every
// instruction beside the source line that made it, for the terminal or, as
// JSON, for the web page's step view.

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
    if (argc == 2 && std::string(argv[1]) == "--help") {
      std::cout << USAGE << '\n';
      return 0;
    }
    const Options options =
        parse_options(std::vector<std::string>(argv + 1, argv + argc), this_build());
    const std::vector<std::uint8_t> image = read_com_image(options.image);
    const ProgramCode program = describe_program(image, options.build);
    if (!options.json.empty()) {
      if (!is_utf8(com_image_name(options.image))) {
        throw TraceError("the image's file name is not UTF-8, which the recording cannot hold");
      }
      std::vector<std::string> inputs = program.inputs;
      inputs.push_back(options.image);
      for (const std::string& input : inputs) {
        if (same_file(options.json, input)) {
          throw TraceError("--json " + options.json + " is the same file as " + input +
                           ", which the recording is read from: name another file");
        }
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
    replace_file(options.json,
                 trace_json(com_image_name(options.image), image, program, recording));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "alphamsg-trace: " << error.what() << '\n';
    return 1;
  }
}
