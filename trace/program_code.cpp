// SPDX-License-Identifier: MIT
#include "program_code.h"

#include <algorithm>
#include <capstone/capstone.h>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>

#include "com_image.h"
#include "hex_text.h"
#include "input_file.h"
#include "line_marks.h"
#include "link_map.h"
#include "object_file.h"
#include "program_data.h"
#include "trace_error.h"

namespace {

// A source of this program is a few kilobytes of short lines.
constexpr std::size_t LARGEST_SOURCE = 1 << 20;
constexpr std::size_t LONGEST_SOURCE_LINE = 4096;

// A module of the map with its object, and where the link put its code.
struct LinkedModule {
  const MapModule* module;
  ObjectFile object;
  std::uint32_t base;
};

// Offsets in the image's segment have four digits: "0100h".
constexpr int OFFSET_DIGITS = 4;

// The image must be the one the link wrote, every byte: the objects
// alone leave the bytes under fixups and the constants unchecked.
void check_linked(const std::vector<std::uint8_t>& image, const std::string& linked_path) {
  if (linked_path.empty()) {
    throw TraceError("no linked image to check the image against");
  }
  const std::string bytes = read_input_file(linked_path, LARGEST_COM, "the linked image");
  const std::vector<std::uint8_t> linked(bytes.begin(), bytes.end());
  const std::string differs =
      "the image is not the one the build linked (" + linked_path + "; the build makes it anew): ";
  const auto [mine, theirs] = std::ranges::mismatch(image, linked);
  if (mine != image.end() || theirs != linked.end()) {
    if (mine == image.end() || theirs == linked.end()) {
      throw TraceError(differs + "it has " + std::to_string(image.size()) + " bytes, that one " +
                       std::to_string(linked.size()));
    }
    const auto offset = static_cast<std::uint32_t>(mine - image.begin());
    throw TraceError(differs + "they differ first at offset " + hex(offset, OFFSET_DIGITS) +
                     ", IP " + hex(COM_IMAGE_START + offset, OFFSET_DIGITS));
  }
}

// The map's names of a module are the object's public names, each once:
// the routines and texts are named from the map, and a module's data is
// found by its symbols.
void check_names(const MapModule& module, const ObjectFile& object, const std::string& path) {
  std::vector<std::string> from_map;
  for (const MapSymbol& symbol : module.symbols) {
    from_map.push_back(symbol.name);
  }
  std::vector<std::string> from_object;
  for (const PublicSymbol& symbol : object.publics) {
    from_object.push_back(symbol.name);
  }
  std::ranges::sort(from_map);
  std::ranges::sort(from_object);
  std::vector<std::string> only_map;
  std::ranges::set_difference(from_map, from_object, std::back_inserter(only_map));
  if (!only_map.empty()) {
    throw TraceError("the map names " + only_map.front() + " in " + module.object +
                     ", which the object " + path + " does not define");
  }
  std::vector<std::string> only_object;
  std::ranges::set_difference(from_object, from_map, std::back_inserter(only_object));
  if (!only_object.empty()) {
    throw TraceError("the object " + path + " defines " + only_object.front() +
                     ", which the map does not name in " + module.object);
  }
}

std::vector<LinkedModule> link_modules(const LinkMap& map, const std::string& objects,
                                       std::vector<std::string>& inputs) {
  std::vector<LinkedModule> linked;
  std::uint32_t base = map.code_start;
  for (const MapModule& module : map.modules) {
    // The map names objects as the link was given them: bare names in the
    // objects' folder.
    const std::filesystem::path name(module.object);
    if (name != name.filename() || name == "." || name == "..") {
      throw TraceError("the map names an object " + module.object +
                       " that is not a file in the objects' folder");
    }
    const auto path = std::filesystem::path(objects) / name;
    inputs.push_back(path.string());
    ObjectFile object = read_object_file(path.string());
    check_names(module, object, path.string());
    // The modules' code is laid end to end in link order: the publics the
    // object puts in its code must be where the map says they are.
    std::vector<std::pair<std::uint32_t, std::string>> from_object;
    for (const PublicSymbol& symbol : object.publics) {
      if (symbol.in_code) {
        from_object.emplace_back(base + symbol.offset, symbol.name);
      }
    }
    std::vector<std::pair<std::uint32_t, std::string>> from_map;
    for (const MapSymbol& symbol : module.symbols) {
      if (symbol.address >= map.code_start && symbol.address < map.code_end) {
        from_map.emplace_back(symbol.address, symbol.name);
      }
    }
    std::ranges::sort(from_object);
    std::ranges::sort(from_map);
    if (from_object != from_map) {
      throw TraceError("the map does not match the object " + path.string() +
                       ": its routines are not where the map puts them");
    }
    const std::uint32_t size = object.code_bytes;
    linked.push_back({&module, std::move(object), base});
    base += size;
  }
  if (base != map.code_end) {
    throw TraceError("the map does not match the objects: their code makes " +
                     hex(base, OFFSET_DIGITS) + " bytes, the map's " +
                     hex(map.code_end, OFFSET_DIGITS));
  }
  return linked;
}

void check_image(const std::vector<std::uint8_t>& image, const LinkMap& map,
                 const std::vector<LinkedModule>& linked) {
  const std::uint32_t image_end = map.address_of("image_end");
  if (image_end != COM_IMAGE_START + image.size()) {
    throw TraceError(
        "the map does not match the image: it ends the image at " + hex(image_end, OFFSET_DIGITS) +
        ", the file at " +
        hex(static_cast<std::uint32_t>(COM_IMAGE_START + image.size()), OFFSET_DIGITS));
  }
  if (map.code_start > COM_IMAGE_START || map.code_end > image_end) {
    throw TraceError("the map does not match the image: its code runs past the file's end");
  }
  for (const LinkedModule& module : linked) {
    for (std::uint32_t i = 0; i < module.object.code_bytes; ++i) {
      const std::uint32_t ip = module.base + i;
      if (module.object.known[i] && (ip < COM_IMAGE_START || ip >= image_end ||
                                     image[ip - COM_IMAGE_START] != module.object.code[i])) {
        throw TraceError("the map does not match the image: the code at " + hex(ip, OFFSET_DIGITS) +
                         " is not what " + module.module->object + " holds");
      }
    }
  }
}

// Each symbol in the code starts a routine. A label at the very address
// where a later module's code begins ends the earlier one's: the later
// module's symbol names the routine.
std::vector<Routine> routines_of(const LinkMap& map) {
  std::vector<Routine> routines;
  for (const MapModule& module : map.modules) {
    for (const MapSymbol& symbol : module.symbols) {
      if (symbol.address < map.code_start || symbol.address >= map.code_end) {
        continue;
      }
      auto same = std::ranges::find_if(
          routines, [&](const Routine& routine) { return routine.start == symbol.address; });
      if (same != routines.end()) {
        same->name = symbol.name;
      } else {
        routines.push_back({symbol.name, symbol.address, map.code_end});
      }
    }
  }
  std::ranges::sort(routines, {}, &Routine::start);
  for (std::size_t i = 0; i + 1 < routines.size(); ++i) {
    routines[i].end = routines[i + 1].start;
  }
  if (routines.empty() || routines.front().start != COM_IMAGE_START) {
    throw TraceError("the map names no routine at the image's first byte, " +
                     hex(COM_IMAGE_START, OFFSET_DIGITS));
  }
  return routines;
}

// A source the objects name, read only from inside the source tree: a
// name, or a link, that leads out of it is refused.
SourceFile read_source(const std::string& named, const std::string& root,
                       std::vector<std::string>& inputs) {
  std::error_code error;
  const std::filesystem::path tree = std::filesystem::canonical(root, error);
  if (error) {
    throw TraceError("cannot find the source tree " + root + ": " + error.message());
  }
  const std::string outside = "the objects name the source " + named +
                              ", which is not in the source tree " + tree.string() +
                              " (--sources names another)";
  if (named.empty()) {
    throw TraceError("the objects name no source");
  }
  // The system reads a name only up to a NUL: it would read another file.
  if (named.find('\0') != std::string::npos) {
    throw TraceError("the objects name the source " + named + ", whose name holds a NUL byte");
  }
  const std::filesystem::path path = std::filesystem::weakly_canonical(tree / named, error);
  if (error) {
    throw TraceError(outside);
  }
  const std::filesystem::path relative = path.lexically_relative(tree);
  if (relative.empty() || relative == "." || *relative.begin() == "..") {
    throw TraceError(outside);
  }
  inputs.push_back(path.string());
  const std::string shown = relative.generic_string();
  if (!is_utf8(shown)) {
    throw TraceError("the source " + named + " has a name that is not UTF-8");
  }
  return {shown, text_lines(read_input_file(path.string(), LARGEST_SOURCE, "the source"),
                            LONGEST_SOURCE_LINE, "the source " + shown)};
}

struct CapstoneDeleter {
  void operator()(csh* handle) const {
    cs_close(handle);
    delete handle;
  }
};

std::unique_ptr<csh, CapstoneDeleter> open_capstone() {
  auto handle = std::make_unique<csh>();
  if (cs_open(CS_ARCH_X86, CS_MODE_16, handle.get()) != CS_ERR_OK ||
      cs_option(*handle, CS_OPT_DETAIL, CS_OPT_ON) != CS_ERR_OK) {
    throw TraceError("Capstone cannot disassemble 16-bit x86 code");
  }
  return {handle.release(), CapstoneDeleter{}};
}

// The data the map puts between the code and the image's end, with the
// source of the module that holds it among the sources.
void describe_data(ProgramCode& program, const std::vector<std::uint8_t>& image, const LinkMap& map,
                   const std::vector<LinkedModule>& linked,
                   std::vector<std::size_t>& source_of_module, const std::string& source_root) {
  const std::uint32_t image_end = program.layout.image_end;
  std::vector<std::uint32_t> starts{image_end};
  for (const LinkedModule& module : linked) {
    for (const MapSymbol& symbol : module.module->symbols) {
      if (symbol.address >= map.code_end && symbol.address < image_end) {
        starts.push_back(symbol.address);
      }
    }
  }
  std::ranges::sort(starts);
  auto is_data = [&](const MapSymbol& symbol) {
    return symbol.address >= map.code_end && symbol.address < image_end;
  };
  for (std::size_t m = 0; m < linked.size(); ++m) {
    const std::vector<MapSymbol>& symbols = linked[m].module->symbols;
    if (std::ranges::none_of(symbols, is_data)) {
      continue;
    }
    std::size_t& source = source_of_module[m];
    if (source == SIZE_MAX) {
      source = program.sources.size();
      program.sources.push_back(read_source(linked[m].object.source, source_root, program.inputs));
    }
    std::vector<SourceFile> headers;
    for (const std::string& header : included_files(program.sources[source])) {
      // Only a header within the source tree, by a path that stays in it.
      const std::filesystem::path path(header);
      if (path.is_absolute() || std::ranges::find(path, "..") != path.end()) {
        continue;
      }
      try {
        headers.push_back(read_source(header, source_root, program.inputs));
      } catch (const TraceError&) {
        // A header outside the tree names nothing here.
      }
    }
    // Read once for all the module's symbols: a search per symbol through
    // a large source would take time as its square.
    const ModuleData module_data(program.sources[source], headers);
    for (const MapSymbol& symbol : symbols) {
      if (!is_data(symbol)) {
        continue;
      }
      const std::uint32_t end = *std::ranges::upper_bound(starts, symbol.address);
      for (DataItem& item : module_data.items(image, {symbol.name, symbol.address, end}, source)) {
        program.data.push_back(std::move(item));
      }
      if (program.data.size() > MOST_DATA_ITEMS) {
        throw TraceError("the image's data holds more than " + std::to_string(MOST_DATA_ITEMS) +
                         " texts and symbols, more than the recorder names");
      }
    }
  }
  std::ranges::sort(program.data, {}, &DataItem::start);
}

// The objects' folder, named or as the folder of one object in it; a
// missing path names no objects, not its parent's.
std::string objects_folder(const std::string& named) {
  std::error_code error;
  if (std::filesystem::is_directory(named, error)) {
    return named;
  }
  // Any other file is taken for an object, which its read refuses if need be.
  if (std::filesystem::exists(std::filesystem::symlink_status(named, error))) {
    return std::filesystem::path(named).parent_path().string();
  }
  throw TraceError("there are no objects at " + named + ": it is neither a folder nor a file");
}

Disassembly disassembly_of(const cs_insn& insn) {
  std::string text = insn.mnemonic;
  if (insn.op_str[0] != '\0') {
    text += std::string(" ") + insn.op_str;
  }
  InstructionAccess access = instruction_access(insn);
  InstructionFacts facts = instruction_facts(insn);
  facts.operation = std::move(access.operation);
  return {insn.mnemonic, text, insn.size, std::move(facts), std::move(access.facts)};
}

} // namespace

std::size_t ProgramCode::instruction_at(std::uint32_t ip) const {
  const auto found = std::ranges::lower_bound(code, ip, {}, &CodeInstruction::ip);
  if (found == code.end() || found->ip != ip) {
    throw TraceError("the image runs code at " + hex(ip, OFFSET_DIGITS) +
                     ", which is not the start of an instruction of its code");
  }
  return static_cast<std::size_t>(found - code.begin());
}

ProgramCode describe_program(const std::vector<std::uint8_t>& image, const BuildInfo& given) {
  BuildInfo build = given;
  build.objects = objects_folder(given.objects);
  ProgramCode program;
  program.inputs.push_back(build.linked);
  check_linked(image, build.linked);
  program.inputs.push_back(build.map);
  const LinkMap map = read_link_map(build.map);
  const std::vector<LinkedModule> linked = link_modules(map, build.objects, program.inputs);
  check_image(image, map, linked);

  program.layout = {map.address_of("image_end"), map.address_of("stack_bottom"),
                    map.address_of("stack_top")};
  // The stack lies above the image, in its segment.
  if (program.layout.stack_bottom < program.layout.image_end ||
      program.layout.stack_top <= program.layout.stack_bottom ||
      program.layout.stack_top > 0x10000) {
    throw TraceError("the map puts the stack from " +
                     hex(program.layout.stack_bottom, OFFSET_DIGITS) + " to " +
                     hex(program.layout.stack_top, OFFSET_DIGITS) +
                     ", not between the image's end and its segment's");
  }
  program.routines = routines_of(map);

  const auto capstone = open_capstone();
  const std::unique_ptr<cs_insn, void (*)(cs_insn*)> insn(cs_malloc(*capstone),
                                                          [](cs_insn* i) { cs_free(i, 1); });
  std::vector<LineMarks> marks_of_module;
  for (const LinkedModule& module : linked) {
    const auto path = std::filesystem::path(build.objects) / module.module->object;
    marks_of_module.push_back(line_marks_of(module.object, path.string(), program.inputs));
  }
  // Only the sources that made code are listed, in the order of their code.
  std::vector<std::size_t> source_of_module(linked.size(), SIZE_MAX);
  for (std::size_t r = 0; r < program.routines.size(); ++r) {
    const Routine& routine = program.routines[r];
    const std::uint8_t* bytes = image.data() + (routine.start - COM_IMAGE_START);
    std::size_t left = routine.end - routine.start;
    std::uint64_t ip = routine.start;
    while (left > 0) {
      if (!cs_disasm_iter(*capstone, &bytes, &left, &ip, insn.get())) {
        throw TraceError("Capstone cannot disassemble the code of " + routine.name + " at " +
                         hex(static_cast<std::uint32_t>(ip), OFFSET_DIGITS));
      }
      const auto at = static_cast<std::uint32_t>(insn->address);
      // A far jump, call or return: Debian's unicorn 2.0.1 reports a retf
      // within the image as leaving it, and records a wrong IP after a far
      // jump, so a recording of one could not be trusted.
      Disassembly decoded = disassembly_of(*insn);
      if (decoded.facts.kind.far) {
        throw TraceError("the code at " + hex(at, OFFSET_DIGITS) + " is a far transfer (" +
                         insn->mnemonic + "), which the recorder does not record");
      }
      const auto module = std::ranges::find_if(linked, [&](const LinkedModule& m) {
        return at >= m.base && at < m.base + m.object.code_bytes;
      });
      const auto index = static_cast<std::size_t>(module - linked.begin());
      const LineMarks& marks = marks_of_module[index];
      auto mark = marks.upper_bound(at - module->base);
      if (mark == marks.begin()) {
        throw TraceError("the line numbers of " + module->module->object +
                         " give no source line for the code at " + hex(at, OFFSET_DIGITS));
      }
      --mark;
      const LineMark line = mark->second;
      std::size_t& source = source_of_module[index];
      if (source == SIZE_MAX) {
        source = program.sources.size();
        program.sources.push_back(
            read_source(module->object.source, build.source_root, program.inputs));
      }
      const SourceFile& file = program.sources[source];
      if (line.line == 0 || line.line_end > file.lines.size()) {
        throw TraceError("the line numbers of " + module->module->object + " put the code at " +
                         hex(at, OFFSET_DIGITS) + " at line " + std::to_string(line.line_end) +
                         " of " + file.path + ", which has " + std::to_string(file.lines.size()));
      }
      program.code.push_back({at, std::vector<std::uint8_t>(insn->bytes, insn->bytes + insn->size),
                              std::move(decoded.mnemonic), std::move(decoded.text), r, source,
                              line.line, line.line_end, std::move(decoded.facts),
                              std::move(decoded.access)});
    }
  }
  describe_data(program, image, map, linked, source_of_module, build.source_root);
  return program;
}

Disassembly disassemble(const std::vector<std::uint8_t>& bytes, std::uint16_t ip) {
  const auto capstone = open_capstone();
  const std::unique_ptr<cs_insn, void (*)(cs_insn*)> insn(cs_malloc(*capstone),
                                                          [](cs_insn* i) { cs_free(i, 1); });
  const std::uint8_t* code = bytes.data();
  std::size_t left = bytes.size();
  std::uint64_t address = ip;
  if (!cs_disasm_iter(*capstone, &code, &left, &address, insn.get())) {
    return {};
  }
  return disassembly_of(*insn);
}
