// SPDX-License-Identifier: MIT
#include "terminal_view.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "cycles_8088.h"
#include "hex_text.h"
#include "input_file.h"

namespace {

// printf's formatting into a string as long as the text needs.
template <typename... Values> std::string format(const char* pattern, Values... values) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): printf's own widths and padding
  const int length = std::snprintf(nullptr, 0, pattern, values...);
  if (length <= 0) {
    return "";
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): as above
  std::snprintf(text.data(), text.size(), pattern, values...);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string aligned_right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The chain from its link first on, "..." where outer ones are left out.
std::string chain_from(const ProgramCode& program, const std::vector<ChainLink>& chain,
                       std::size_t first) {
  std::string text = first > 0 ? "..." : "";
  for (std::size_t i = first; i < chain.size(); ++i) {
    text += (text.empty() ? "" : " > ") + program.routines[chain[i].called].name;
    if (chain[i].now != chain[i].called) {
      text += "->" + program.routines[chain[i].now].name;
    }
  }
  return text;
}

bool ran_on_into_another(const std::vector<ChainLink>& chain) {
  for (const ChainLink& link : chain) {
    if (link.now != link.called) {
      return true;
    }
  }
  return false;
}

// The chain within width, its outer routines left out first.
std::string chain_within(const ProgramCode& program, const std::vector<ChainLink>& chain,
                         std::size_t width) {
  std::string text = chain_from(program, chain, 0);
  for (std::size_t first = 1; text.size() > width && first < chain.size(); ++first) {
    text = chain_from(program, chain, first);
  }
  return text;
}

// "21", or where the mark is a range of lines "20-21".
std::string lines_text(unsigned line, unsigned line_end) {
  return std::to_string(line) + (line_end == line ? "" : "-" + std::to_string(line_end));
}

std::string place_text(const ProgramCode& program, std::size_t source, unsigned line,
                       unsigned line_end) {
  return program.sources[source].path + ":" + lines_text(line, line_end);
}

std::string source_place(const ProgramCode& program, const CodeInstruction& instruction) {
  return place_text(program, instruction.source, instruction.line, instruction.line_end);
}

using Place = std::tuple<std::size_t, unsigned, unsigned>; // source, line, last line

Place place_of(const CodeInstruction& instruction) {
  return {instruction.source, instruction.line, instruction.line_end};
}

std::vector<std::string> changed_registers(const CpuState& before_state,
                                           const CpuState& after_state,
                                           const std::vector<MemoryWrite>& writes,
                                           const std::vector<StackWord>& pushed_words) {
  const auto before = register_values(before_state);
  const auto after = register_values(after_state);
  std::vector<std::string> changes;
  for (std::size_t i = 0; i < after.size(); ++i) {
    // IP moves at every step: only a jump's would tell, and the next line shows it.
    if (before[i] != after[i] && std::string(REGISTER_NAMES[i]) != "IP") {
      changes.push_back(format("%s=%04X", REGISTER_NAMES[i], after[i]));
    }
  }
  // Then what it wrote to memory, but for the words it pushed, which SP shows.
  const std::uint32_t stack_segment = std::uint32_t{after_state.ss} << 4;
  for (const MemoryWrite& write : writes) {
    const bool pushed = std::ranges::any_of(pushed_words, [&](const StackWord& word) {
      return write.bytes.size() == 2 && write.address == stack_segment + word.first;
    });
    if (pushed) {
      continue;
    }
    // Outside the stack, an address is linear, and named so: 00450h alone
    // would read as an offset in DS.
    const std::string where =
        write.address >= stack_segment && write.address - stack_segment <= 0xFFFF
            ? format("SS:%04X", write.address - stack_segment)
            : format("linear %05Xh", write.address);
    if (write.bytes.size() > 4) {
      changes.push_back(format("%zu bytes at %s", write.bytes.size(), where.c_str()));
      continue;
    }
    // The bytes spaced, in address order: the word 0001h is "01 00".
    changes.push_back(where + "=" + hex_bytes(write.bytes, " "));
  }
  return changes;
}

// A step's 8088 cycles, and their parts where there is more than the base:
// "cyc=23(19+4bus)", "cyc=34(9setup+17rep+8bus)".
std::string cycles_item(const CycleParts& parts) {
  const std::pair<std::uint32_t, const char*> named[] = {
      {parts.base, ""},   {parts.setup, "setup"}, {parts.repeats, "rep"}, {parts.ea, "ea"},
      {parts.bus, "bus"}, {parts.jump, "jump"},   {parts.prefix, "pfx"}};
  std::string said;
  for (const auto& [value, name] : named) {
    if (value != 0) {
      said += (said.empty() ? "" : "+") + std::to_string(value) + name;
    }
  }
  const std::string total = "cyc=" + std::to_string(parts.total());
  return said.empty() || said == std::to_string(parts.base) ? total : total + "(" + said + ")";
}

std::vector<std::string> with_cycles(std::vector<std::string> changes,
                                     const std::optional<CycleParts>& cycles) {
  if (cycles) {
    changes.push_back(cycles_item(*cycles));
  }
  return changes;
}

std::vector<std::string> changed_registers(const Step& step) {
  return with_cycles(changed_registers(step.before, step.after, step.writes, step.pushed),
                     step.cycles);
}

// A BIOS step's changes: its pushes are among its writes, which SP shows.
std::vector<std::string> changed_registers(const BiosStepRecord& step) {
  std::vector<StackWord> pushed;
  if (step.after.sp < step.before.sp) {
    for (auto at = step.after.sp; at < step.before.sp; at = static_cast<std::uint16_t>(at + 2)) {
      pushed.emplace_back(at, 0);
    }
  }
  return with_cycles(changed_registers(step.before, step.after, step.writes, pushed), step.cycles);
}

// The changes as lines of at most width characters, whole registers each.
std::vector<std::string> wrapped(const std::vector<std::string>& words, std::size_t width) {
  std::vector<std::string> lines{""};
  for (const std::string& word : words) {
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) {
      lines.emplace_back();
    }
    lines.back() += (lines.back().empty() ? "" : " ") + word;
  }
  return lines;
}

// An instruction's columns, then what it changed, wrapped under itself to
// stay within the terminal's columns (or on one line, wide).
// A change too long for the room beside the columns starts the changes on
// the next line, indented as far as the longest lets them.
void print_changes(std::ostream& out, const std::string& start,
                   const std::vector<std::string>& changes, bool wide) {
  const std::size_t room = wide                              ? SIZE_MAX
                           : TERMINAL_COLUMNS > start.size() ? TERMINAL_COLUMNS - start.size()
                                                             : TERMINAL_COLUMNS;
  std::size_t longest = 0;
  for (const std::string& change : changes) {
    longest = std::max(longest, change.size());
  }
  const bool beside = longest <= room;
  const std::size_t indent =
      beside ? start.size() : std::min(start.size(), TERMINAL_COLUMNS - longest);
  std::vector<std::string> lines = wrapped(changes, beside ? room : TERMINAL_COLUMNS - indent);
  if (!beside) {
    lines.insert(lines.begin(), "");
  }
  std::string line = start + lines.front();
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << '\n';
  for (std::size_t l = 1; l < lines.size(); ++l) {
    out << std::string(indent, ' ') << lines[l] << '\n';
  }
}

std::string joined(const std::vector<std::string>& words) {
  return wrapped(words, SIZE_MAX).front();
}

// How wide a column must be for the longest of its texts.
std::size_t width_of(const std::vector<std::string>& texts) {
  std::size_t width = 0;
  for (const std::string& text : texts) {
    width = std::max(width, text.size());
  }
  return width;
}

std::string end_note(const ServiceRecord& call) {
  return call.ended ? "end, return code " + std::to_string(call.return_code) : "";
}

void print_bios_total(std::ostream& out, const Recording& recording) {
  if (!recording.choice.real_bios) {
    return;
  }
  const PcRun& run = recording.run;
  out << format("The BIOS ran %llu instructions in %zu calls, %llu cycles; it pushed at most\n"
                "%u bytes below the caller's SP.\n",
                static_cast<unsigned long long>(run.bios_instructions), run.bios_calls.size(),
                static_cast<unsigned long long>(run.bios_cycles), run.bios_peak_stack_bytes);
}

// Said once under the calls, where some call's chain has a routine that
// ran on into another.
void print_ran_on_legend(std::ostream& out, const std::vector<std::vector<ChainLink>>& chains,
                         const Recording& recording) {
  for (const ServiceRecord& call : recording.calls) {
    if (ran_on_into_another(chains[call.step - 1])) {
      out << "A->B: the call went to A, which ran on into B without a call; B's ret\n"
             "returns from A's call.\n";
      return;
    }
  }
}

void print_calls(std::ostream& out, const ProgramCode& program, const Recording& recording,
                 bool wide) {
  const std::vector<std::vector<ChainLink>> chains = routine_chains(program, recording);
  const std::vector<const BiosCallRecord*> bios = bios_of_calls(recording);
  const bool real = recording.choice.real_bios;
  auto bios_columns = [&](std::size_t i) {
    if (!real) {
      return std::string();
    }
    return bios[i] == nullptr
               ? format("%5s %4s  ", "", "")
               : format("%5llu %4u  ", static_cast<unsigned long long>(bios[i]->cost.instructions),
                        bios[i]->cost.stack_bytes);
  };
  if (wide) {
    std::vector<std::string> chain_texts;
    for (const ServiceRecord& call : recording.calls) {
      chain_texts.push_back(chain_text(program, chains[call.step - 1]));
    }
    const std::size_t chain_width = width_of(chain_texts);
    for (std::size_t i = 0; i < recording.calls.size(); ++i) {
      const ServiceRecord& call = recording.calls[i];
      const CpuState& r = call.registers;
      std::string line =
          format("call %3zu  step %5zu  ", i + 1, call.step) + padded(chain_texts[i], chain_width) +
          format("  stack %3u  INT %02Xh AX=%04Xh BX=%04Xh CX=%04Xh DX=%04Xh",
                 program.layout.stack_top - r.sp, call.interrupt, r.ax, r.bx, r.cx, r.dx);
      if (call.character) {
        line += "  " + character_text(*call.character);
      }
      if (call.ended) {
        line += "  " + end_note(call);
      }
      if (real && bios[i] != nullptr) {
        line += format("  BIOS %llu instructions, %u stack bytes, %llu cycles",
                       static_cast<unsigned long long>(bios[i]->cost.instructions),
                       bios[i]->cost.stack_bytes,
                       static_cast<unsigned long long>(bios[i]->cost.cycles));
      }
      out << line << '\n';
    }
    print_ran_on_legend(out, chains, recording);
    print_bios_total(out, recording);
    return;
  }
  out << format("%5s %6s %5s  %3s  %4s  %4s  %-4s  ", "call", "step", "stack", "INT", "AX", "BX",
                "char")
      << (real ? format("%5s %4s  ", "bios", "bstk") : "") << "routines\n";
  for (std::size_t i = 0; i < recording.calls.size(); ++i) {
    const ServiceRecord& call = recording.calls[i];
    const CpuState& r = call.registers;
    std::string line = format("%5zu %6zu %5u  %02Xh  %04X  %04X  ", i + 1, call.step,
                              program.layout.stack_top - r.sp, call.interrupt, r.ax, r.bx) +
                       padded(call.character ? character_text(*call.character) : "", 4) + "  " +
                       bios_columns(i);
    const std::string note = end_note(call);
    const std::size_t used = line.size() + (note.empty() ? 0 : note.size() + 2);
    line += chain_within(program, chains[call.step - 1],
                         TERMINAL_COLUMNS > used ? TERMINAL_COLUMNS - used : 0);
    if (!note.empty()) {
      line += "  " + note;
    }
    out << line << '\n';
  }
  if (real) {
    out << "bios: the instructions the BIOS ran in the call. bstk: the most it pushed\n"
           "below the caller's SP, its INT's frame included.\n";
  }
  print_ran_on_legend(out, chains, recording);
  print_bios_total(out, recording);
}

// The BIOS's instructions in one call, indented under the INT that made
// it, deeper for each INT the BIOS made itself; each source line of its
// listing above the instructions it made.
void print_bios_steps(std::ostream& out, const Recording& recording, const BiosCallRecord& call,
                      bool wide) {
  std::size_t bytes_width = 0;
  std::size_t text_width = 0;
  for (std::size_t i = call.first; i < call.end; ++i) {
    const BiosInstruction& instruction = recording.bios_code[recording.bios_steps[i].code];
    bytes_width = std::max(bytes_width, 2 * instruction.bytes.size());
    text_width = std::max(text_width, instruction.text.size());
  }
  const BiosSourceLine* last = nullptr;
  for (std::size_t i = call.first; i < call.end; ++i) {
    const BiosStepRecord& step = recording.bios_steps[i];
    const BiosInstruction& instruction = recording.bios_code[step.code];
    const std::string indent(2 * static_cast<std::size_t>(step.depth), ' ');
    const BiosSourceLine* source = instruction.source ? &*instruction.source : nullptr;
    if (source != nullptr &&
        (last == nullptr || last->file != source->file || last->line != source->line)) {
      const std::string place =
          indent + source->file + ":" + std::to_string(source->line) + "  " + source->label;
      const std::string text = printable(spaced(source->text));
      const std::size_t room =
          TERMINAL_COLUMNS > place.size() + 2 ? TERMINAL_COLUMNS - place.size() - 2 : 0;
      out << place
          << (text.empty() || (!wide && room < 8) ? "" : "  " + (wide ? text : cut_to(text, room)))
          << '\n';
    }
    last = source;
    const std::string start =
        indent + format("%5zu  %04X:%04X  ", i - call.first + 1, instruction.cs, instruction.ip) +
        padded(hex_bytes(instruction.bytes), bytes_width) + "  " +
        padded(instruction.text, text_width) + "  ";
    print_changes(out, start, changed_registers(step), wide);
  }
}

// What cyc= says, at the end of the instructions' view where some step has
// cycles.
void print_cycles_legend(std::ostream& out, const Recording& recording) {
  if (std::ranges::none_of(recording.steps,
                           [](const Step& step) { return step.cycles.has_value(); })) {
    return;
  }
  out << "cyc=N(...): the step's 8088 cycles by their parts: the base, setup and rep a\n"
         "REP's set-up and repetitions, ea the effective address, bus 4 for each word\n"
         "the 8-bit bus moves, jump a jump taken, pfx a prefix.\n";
}

void print_instructions(std::ostream& out, const ProgramCode& program, const Recording& recording,
                        bool wide) {
  const std::vector<const BiosCallRecord*> bios = bios_of_calls(recording);
  auto bios_of_step = [&](const Step& step) -> const BiosCallRecord* {
    return step.call && *step.call < bios.size() ? bios[*step.call] : nullptr;
  };
  std::vector<std::string> texts;
  std::vector<std::string> bytes;
  for (const CodeInstruction& instruction : program.code) {
    texts.push_back(instruction.text);
    bytes.push_back(hex_bytes(instruction.bytes));
  }
  const std::size_t text_width = width_of(texts);
  const std::size_t bytes_width = width_of(bytes);
  if (wide) {
    std::vector<std::string> changes;
    for (const Step& step : recording.steps) {
      changes.push_back(joined(changed_registers(step)));
    }
    const std::size_t changes_width = width_of(changes);
    for (std::size_t i = 0; i < recording.steps.size(); ++i) {
      const Step& step = recording.steps[i];
      const CodeInstruction& instruction = program.code[step.code];
      out << format("%6zu  %04X:%04X  ", i + 1, step.before.cs, step.before.ip) +
                 padded(bytes[step.code], bytes_width) + "  " +
                 padded(instruction.text, text_width) + "  " + padded(changes[i], changes_width) +
                 "  " + source_place(program, instruction) + '\n';
      if (const BiosCallRecord* call = bios_of_step(step)) {
        print_bios_steps(out, recording, *call, true);
      }
    }
    return;
  }
  // Each source line above the instructions it made, as a listing shows it.
  const CodeInstruction* last = nullptr;
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    const Step& step = recording.steps[i];
    const CodeInstruction& instruction = program.code[step.code];
    if (last == nullptr || place_of(*last) != place_of(instruction)) {
      const std::string place = source_place(program, instruction);
      const std::string text = line_text(program.sources[instruction.source], instruction.line);
      const std::size_t room =
          TERMINAL_COLUMNS > place.size() + 2 ? TERMINAL_COLUMNS - place.size() - 2 : 0;
      // The text where a few characters of it fit; a long path stands alone.
      out << place << (text.empty() || room < 8 ? "" : "  " + cut_to(text, room)) << '\n';
    }
    last = &instruction;
    const std::string start = format("%6zu  %04X:%04X  ", i + 1, step.before.cs, step.before.ip) +
                              padded(bytes[step.code], bytes_width) + "  " +
                              padded(instruction.text, text_width) + "  ";
    print_changes(out, start, changed_registers(step), false);
    if (const BiosCallRecord* call = bios_of_step(step)) {
      print_bios_steps(out, recording, *call, false);
      last = nullptr;
    }
  }
}

// What one line of source cost, or the data it holds.
struct LineCost {
  std::size_t bytes = 0;
  std::size_t runs = 0;
  std::size_t own = 0;           // instructions its own code ran
  std::size_t with_calls = 0;    // and those run in what it called, until they returned
  std::uint64_t cycles = 0;      // its own instructions' on an 8088
  std::uint64_t bios_cycles = 0; // the real BIOS's in the calls it made
  bool uncounted = false;        // an instruction with no figure
  bool code = false;
  std::string data; // the name of the Text it holds
};

// A line that could make code: no blank, comment, preprocessor line or
// lone brace.
bool is_statement(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return false;
  }
  const std::string text = line.substr(first);
  for (const char* opening : {"//", "/*", "*", ";", "#"}) {
    if (text.starts_with(opening)) {
      return false;
    }
  }
  return text.find_first_not_of("{}(); \t") != std::string::npos;
}

std::map<Place, LineCost> line_costs(const ProgramCode& program, const Recording& recording) {
  std::map<Place, LineCost> costs;
  for (std::size_t s = 0; s < program.sources.size(); ++s) {
    const SourceFile& source = program.sources[s];
    for (std::size_t line = 0; line < source.lines.size(); ++line) {
      if (is_statement(source.lines[line])) {
        const auto number = static_cast<unsigned>(line + 1);
        costs[{s, number, number}];
      }
    }
  }
  for (const CodeInstruction& instruction : program.code) {
    LineCost& cost = costs[place_of(instruction)];
    cost.bytes += instruction.bytes.size();
    cost.code = true;
  }
  // A line inside a range that made code is not a line that made none.
  for (const CodeInstruction& instruction : program.code) {
    for (unsigned line = instruction.line; line <= instruction.line_end; ++line) {
      const auto single = costs.find({instruction.source, line, line});
      if (instruction.line_end != instruction.line && single != costs.end() &&
          !single->second.code) {
        costs.erase(single);
      }
    }
  }
  for (const DataItem& item : program.data) {
    if (item.source && item.line != 0) {
      LineCost& cost = costs[{*item.source, item.line, item.line}];
      cost.bytes += item.end - item.start;
      cost.data = item.name;
    }
  }
  // The lines whose calls are running, innermost last.
  std::vector<Place> callers;
  const CodeInstruction* last = nullptr;
  const std::vector<const BiosCallRecord*> bios = bios_of_calls(recording);
  for (const Step& step : recording.steps) {
    const CodeInstruction& instruction = program.code[step.code];
    const Place place = place_of(instruction);
    LineCost& cost = costs[place];
    ++cost.own;
    cost.cycles += step.cycles ? step.cycles->total() : 0;
    cost.uncounted = cost.uncounted || !step.cycles;
    if (step.call && *step.call < bios.size() && bios[*step.call] != nullptr) {
      cost.bios_cycles += bios[*step.call]->cost.cycles;
    }
    std::set<Place> counted{place};
    ++cost.with_calls;
    for (const Place& caller : callers) {
      if (counted.insert(caller).second) {
        ++costs[caller].with_calls;
      }
    }
    // A line runs each time control comes to it from another line.
    if (last == nullptr || place_of(*last) != place) {
      ++cost.runs;
    }
    last = &instruction;
    if (instruction.facts.kind.flow == Flow::Call) {
      callers.push_back(place);
    } else if (instruction.facts.kind.flow == Flow::Ret && !callers.empty()) {
      callers.pop_back();
    }
  }
  return costs;
}

// The most the real BIOS pushed below the caller's SP in the calls each
// line made, and in the whole run.
void print_bios_stack(std::ostream& out, const ProgramCode& program, const Recording& recording) {
  const std::vector<const BiosCallRecord*> bios = bios_of_calls(recording);
  std::map<Place, std::uint32_t> most;
  for (const Step& step : recording.steps) {
    if (step.call && *step.call < bios.size() && bios[*step.call] != nullptr) {
      std::uint32_t& bytes = most[place_of(program.code[step.code])];
      bytes = std::max(bytes, bios[*step.call]->cost.stack_bytes);
    }
  }
  out << format("The BIOS's stack below the caller's SP, at most: %u bytes in the run",
                recording.run.bios_peak_stack_bytes);
  for (const auto& [place, bytes] : most) {
    const auto& [source, line, line_end] = place;
    out << format(";\n  %u in the calls of ", bytes) << place_text(program, source, line, line_end);
  }
  out << ".\n";
}

void print_line_costs(std::ostream& out, const ProgramCode& program, const Recording& recording,
                      bool wide) {
  const std::map<Place, LineCost> costs = line_costs(program, recording);
  // Wide, each row names its file; within 80 columns, a file's rows follow
  // its name and give the line alone.
  std::vector<std::string> places{"source line", "code", "data"};
  for (const auto& [place, cost] : costs) {
    const auto& [source, line, line_end] = place;
    places.push_back(wide ? place_text(program, source, line, line_end)
                          : lines_text(line, line_end));
  }
  const std::size_t place_width = wide ? width_of(places) : 6;
  const bool real = recording.choice.real_bios;
  auto row = [&](const std::string& place, const std::string& bytes, const std::string& runs,
                 const std::string& own, const std::string& with_calls,
                 const std::array<std::string, 4>& time, const std::string& text) {
    std::string line = (wide ? padded(place, place_width) : aligned_right(place, place_width)) +
                       " " + aligned_right(bytes, 5) + " " + aligned_right(runs, 5) + " " +
                       aligned_right(own, 6) + " " + aligned_right(with_calls, 7) + " " +
                       aligned_right(time[0], 6) + " " + aligned_right(time[1], 7);
    if (real) {
      line += " " + aligned_right(time[2], 7) + " " + aligned_right(time[3], 8);
    }
    if (!text.empty()) {
      const std::size_t room = wide || TERMINAL_COLUMNS <= line.size() + 2
                                   ? SIZE_MAX
                                   : TERMINAL_COLUMNS - line.size() - 2;
      line += "  " + cut_to(text, room);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  };
  // Cycles and microseconds, and where the BIOS is real, with its share.
  auto time = [&](std::uint64_t cycles, std::uint64_t bios_cycles,
                  bool uncounted) -> std::array<std::string, 4> {
    if (uncounted) {
      return {"?", "?", "?", "?"};
    }
    auto micro = [](std::uint64_t count) {
      return format("%.1f", 1e6 * static_cast<double>(count) / IBM_PC_HZ);
    };
    return {std::to_string(cycles), micro(cycles), std::to_string(cycles + bios_cycles),
            micro(cycles + bios_cycles)};
  };
  const std::array<std::string, 4> none{"", "", "", ""};
  out << '\n';
  row(wide ? "source line" : "line", "bytes", "runs", "own", "+calls",
      {"cycles", "us", "+BIOS", "us"}, "text");
  std::size_t code_bytes = 0;
  std::size_t data_bytes = 0;
  std::size_t instructions = 0;
  std::uint64_t cycles = 0;
  std::uint64_t bios_cycles = 0;
  bool uncounted = false;
  std::size_t shown_source = SIZE_MAX;
  for (const auto& [place, cost] : costs) {
    const auto& [source, line, line_end] = place;
    if (!wide && source != shown_source) {
      shown_source = source;
      out << program.sources[source].path << '\n';
    }
    const std::string text = line_text(program.sources[source], line);
    const std::string where =
        wide ? place_text(program, source, line, line_end) : lines_text(line, line_end);
    if (!cost.data.empty()) {
      row(where, std::to_string(cost.bytes), "", "", "", none, cost.data + ": " + text);
      data_bytes += cost.bytes;
    } else if (cost.code) {
      row(where, std::to_string(cost.bytes), std::to_string(cost.runs), std::to_string(cost.own),
          std::to_string(cost.with_calls), time(cost.cycles, cost.bios_cycles, cost.uncounted),
          text);
      code_bytes += cost.bytes;
      instructions += cost.own;
      cycles += cost.cycles;
      bios_cycles += cost.bios_cycles;
      uncounted = uncounted || cost.uncounted;
    } else {
      row(where, "-", "", "", "", none, text);
    }
  }
  row("code", std::to_string(code_bytes), "", std::to_string(instructions), "",
      time(cycles, bios_cycles, uncounted), "");
  row("data", std::to_string(data_bytes), "", "", "", none, "");
  out << "own: the instructions the line's own code ran. +calls: those and all that\n"
         "ran in the routines it called, until they returned. -: made no code.\n"
         "cycles, us: its own instructions' 8088 cycles and microseconds at 4.77 MHz,\n"
         "from Intel's timings, without the prefetch queue, wait states or DMA refresh.\n";
  if (real) {
    out << "+BIOS: with the real BIOS's instructions inside the calls the line made.\n";
    print_bios_stack(out, program, recording);
  } else if (!recording.calls.empty()) {
    out << "The calls' time inside the BIOS is not counted: the model BIOS runs no code\n"
           "of the PC's (--bios real runs a real BIOS's).\n";
  }
}

} // namespace

std::string cut_to(const std::string& text, std::size_t width) {
  if (text.size() <= width) {
    return text;
  }
  return width <= 3 ? text.substr(0, width) : text.substr(0, width - 3) + "...";
}

std::string character_text(unsigned char c) {
  if (const char* name = control_name(c)) {
    return name;
  }
  return c >= 0x20 && c < 0x7F ? format("'%c'", c) : hex(c, 2);
}

std::string line_text(const SourceFile& source, unsigned line) {
  std::string text = line >= 1 && line <= source.lines.size() ? source.lines[line - 1] : "";
  const std::size_t first = text.find_first_not_of(" \t");
  return printable(first == std::string::npos ? "" : text.substr(first));
}

std::string spaced(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\t' || c == ' ') {
      if (!out.empty() && out.back() != ' ') {
        out += ' ';
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::vector<ChainLink>> routine_chains(const ProgramCode& program,
                                                   const Recording& recording) {
  std::vector<std::vector<ChainLink>> chains;
  std::vector<ChainLink> chain;
  const CodeInstruction* previous = nullptr;
  for (const Step& step : recording.steps) {
    const std::size_t routine = program.code[step.code].routine;
    const Flow flow = previous != nullptr ? previous->facts.kind.flow : Flow::None;
    if (flow == Flow::Call) {
      chain.push_back({routine, routine});
    } else if (flow == Flow::Ret && !chain.empty()) {
      chain.pop_back();
    }
    // A routine may fall or jump into the next: a called one keeps its name,
    // since the call went to it; the outermost, which nothing called (the
    // entry falls into START), takes the new one's.
    if (chain.empty()) {
      chain.push_back({routine, routine});
    } else if (chain.size() == 1) {
      chain.back() = {routine, routine};
    } else {
      chain.back().now = routine;
    }
    chains.push_back(chain);
    previous = &program.code[step.code];
  }
  return chains;
}

std::string chain_text(const ProgramCode& program, const std::vector<ChainLink>& chain) {
  return chain_from(program, chain, 0);
}

void print_run(std::ostream& out, const ProgramCode& program, const Recording& recording,
               const ViewChoice& view) {
  if (view.every_instruction) {
    print_instructions(out, program, recording, view.wide);
  } else {
    print_calls(out, program, recording, view.wide);
  }
  print_line_costs(out, program, recording, view.wide);
  if (view.every_instruction) {
    print_cycles_legend(out, recording);
  }
}
