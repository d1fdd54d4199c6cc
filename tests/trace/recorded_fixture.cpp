// SPDX-License-Identifier: MIT
#include "recorded_fixture.h"

#include "emulated_pc.h"

Recorded record(const RunChoice& choice) {
  std::vector<std::uint8_t> image = read_image(ALPHAMSG_COM);
  ProgramCode program =
      describe_program(image, {ALPHAMSG_MAP, ALPHAMSG_OBJECTS, ALPHAMSG_SOURCE_DIR});
  Recording recording = record_run(image, program, choice);
  return {std::move(image), std::move(program), std::move(recording)};
}
