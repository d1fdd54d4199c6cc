// SPDX-License-Identifier: MIT
#include "terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

namespace {

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string chain_text(const ProgramCode& program, const std::vector<std::size_t>& chain) {
  std::string text;
  for (const std::size_t routine : chain) {
    text += (text.empty() ? "" : " > ") + program.routines[routine].name;
  }
  return text;
}

std::string character_text(unsigned char c) {
  switch (c) {
  case 0x0A:
    return "LF";
  case 0x0D:
    return "CR";
  default:
    return c >= 0x20 && c < 0x7F ? format("'%c'", c) : format("%02Xh", c);
  }
}

// "console/outchar.cpp:21", or where the mark is a range "...:20-21".
std::string lines_text(unsigned line, unsigned line_end) {
  return std::to_string(line) + (line_end == line ? "" : "-" + std::to_string(line_end));
}

std::string source_place(const ProgramCode& program, const CodeInstruction& instruction) {
  return program.sources[instruction.source].path + ":" +
         lines_text(instruction.line, instruction.line_end);
}

std::string changed_registers(const Step& step) {
  const auto before = register_values(step.before);
  const auto after = register_values(step.after);
  std::string text;
  for (std::size_t i = 0; i < after.size(); ++i) {
    // IP moves at every step: only a jump's would tell, and the next line shows it.
    if (before[i] != after[i] && std::string(REGISTER_NAMES[i]) != "IP") {
      text += format("%s%s=%04X", text.empty() ? "" : " ", REGISTER_NAMES[i], after[i]);
    }
  }
  return text;
}

// How wide a column must be for the longest of its texts.
int width_of(const std::vector<std::string>& texts) {
  std::size_t width = 0;
  for (const std::string& text : texts) {
    width = std::max(width, text.size());
  }
  return static_cast<int>(width);
}

void print_calls(std::ostream& out, const ProgramCode& program, const Recording& recording,
                 const std::vector<std::vector<std::size_t>>& chains) {
  std::vector<std::string> chain_texts;
  for (const ServiceRecord& call : recording.calls) {
    chain_texts.push_back(chain_text(program, chains[call.step - 1]));
  }
  const int chain_width = width_of(chain_texts);
  for (std::size_t i = 0; i < recording.calls.size(); ++i) {
    const ServiceRecord& call = recording.calls[i];
    const CpuState& r = call.registers;
    out << format("call %3zu  step %5zu  %-*s  stack %3u  INT %02Xh AX=%04Xh BX=%04Xh", i + 1,
                  call.step, chain_width, chain_texts[i].c_str(), program.layout.stack_top - r.sp,
                  call.interrupt, r.ax, r.bx);
    if (call.character) {
      out << "  " << character_text(*call.character);
    }
    if (call.ended) {
      out << "  end, return code " << unsigned{call.return_code};
    }
    out << '\n';
  }
}

void print_instructions(std::ostream& out, const ProgramCode& program, const Recording& recording) {
  std::vector<std::string> texts;
  for (const CodeInstruction& instruction : program.code) {
    texts.push_back(instruction.text);
  }
  std::vector<std::string> changes;
  for (const Step& step : recording.steps) {
    changes.push_back(changed_registers(step));
  }
  const int text_width = width_of(texts);
  const int changes_width = width_of(changes);
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    const Step& step = recording.steps[i];
    const CodeInstruction& instruction = program.code[step.code];
    std::string bytes;
    for (const std::uint8_t byte : instruction.bytes) {
      bytes += format("%02X", byte);
    }
    // Six bytes make the longest 8086 instruction.
    out << format("%5zu  %04X:%04X  %-12s  %-*s  %-*s  %s\n", i + 1, step.before.cs, step.before.ip,
                  bytes.c_str(), text_width, instruction.text.c_str(), changes_width,
                  changes[i].c_str(), source_place(program, instruction).c_str());
  }
}

struct LineCost {
  std::size_t bytes = 0;
  std::size_t runs = 0;
  std::size_t instructions = 0;
};

void print_line_costs(std::ostream& out, const ProgramCode& program, const Recording& recording) {
  using Place = std::tuple<std::size_t, unsigned, unsigned>; // source, line, line_end
  const auto place_of = [](const CodeInstruction& instruction) {
    return Place{instruction.source, instruction.line, instruction.line_end};
  };
  std::map<Place, LineCost> costs;
  for (const CodeInstruction& instruction : program.code) {
    costs[place_of(instruction)].bytes += instruction.bytes.size();
  }
  const CodeInstruction* last = nullptr;
  for (const Step& step : recording.steps) {
    const CodeInstruction& instruction = program.code[step.code];
    LineCost& cost = costs[place_of(instruction)];
    ++cost.instructions;
    // A line runs each time control comes to it from another line.
    if (last == nullptr || place_of(*last) != place_of(instruction)) {
      ++cost.runs;
    }
    last = &instruction;
  }
  std::vector<std::string> places{"source line"};
  for (const auto& entry : costs) {
    const auto& [source, line, line_end] = entry.first;
    places.push_back(program.sources[source].path + ":" + lines_text(line, line_end));
  }
  const int place_width = width_of(places);
  out << format("\n%-*s %5s %6s %13s  %s\n", place_width, places.front().c_str(), "bytes", "runs",
                "instructions", "text");
  LineCost total;
  std::size_t row = 1;
  for (const auto& [place, cost] : costs) {
    const SourceFile& source = program.sources[std::get<0>(place)];
    const unsigned line = std::get<1>(place);
    std::string text = line <= source.lines.size() ? source.lines[line - 1] : "";
    text.erase(0, text.find_first_not_of(" \t"));
    out << format("%-*s %5zu %6zu %13zu  %.60s\n", place_width, places[row++].c_str(), cost.bytes,
                  cost.runs, cost.instructions, text.c_str());
    total.bytes += cost.bytes;
    total.instructions += cost.instructions;
  }
  out << format("%-*s %5zu %6s %13zu\n", place_width, "all", total.bytes, "", total.instructions);
}

} // namespace

std::vector<std::vector<std::size_t>> routine_chains(const ProgramCode& program,
                                                     const Recording& recording) {
  std::vector<std::vector<std::size_t>> chains;
  std::vector<std::size_t> chain;
  const CodeInstruction* previous = nullptr;
  for (const Step& step : recording.steps) {
    const std::size_t routine = program.code[step.code].routine;
    if (previous != nullptr && previous->mnemonic == "call") {
      chain.push_back(routine);
    } else if (previous != nullptr && previous->mnemonic == "ret" && !chain.empty()) {
      chain.pop_back();
    }
    // A routine may fall or jump into the next, as the entry falls into START.
    if (chain.empty()) {
      chain.push_back(routine);
    } else {
      chain.back() = routine;
    }
    chains.push_back(chain);
    previous = &program.code[step.code];
  }
  return chains;
}

void print_run(std::ostream& out, const ProgramCode& program, const Recording& recording,
               bool every_instruction) {
  if (every_instruction) {
    print_instructions(out, program, recording);
  } else {
    print_calls(out, program, recording, routine_chains(program, recording));
  }
  print_line_costs(out, program, recording);
}
