// SPDX-License-Identifier: MIT
// The routine chain the terminal view gives each step of the image's run,
// one line a step, and the run's recording written to the file named, so
// that the web view's chain can be held against it step by step.
#include <fstream>
#include <iostream>

#include "recorded_fixture.h"
#include "terminal_view.h"
#include "trace_json.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: chain_printer RECORDING.json\n";
    return 2;
  }
  const Recorded recorded = record();
  std::ofstream(argv[1]) << trace_json("ALPHAMSG.COM", recorded.image, recorded.program,
                                       recorded.recording);
  for (const std::vector<ChainLink>& chain : routine_chains(recorded.program, recorded.recording)) {
    std::cout << chain_text(recorded.program, chain) << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
