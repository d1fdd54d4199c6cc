// SPDX-License-Identifier: MIT
#include "recorded_fixture.h"

#include "emulated_pc.h"
#include "options.h"

Recorded record(const RunChoice& choice) {
  std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  ProgramCode program = describe_program(image, this_build());
  Recording recording = record_run(image, program, choice);
  return {std::move(image), std::move(program), std::move(recording)};
}
