// SPDX-License-Identifier: MIT
#include "program_code.h"

#include <algorithm>
#include <capstone/capstone.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "line_marks.h"
#include "link_map.h"
#include "object_file.h"
#include "trace_error.h"

namespace {

constexpr std::uint32_t COM_START = 0x100;

// A module of the map with its object, and where the link put its code.
struct LinkedModule {
  const MapModule* module;
  ObjectFile object;
  std::uint32_t base;
};

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04Xh", value);
  return text;
}

std::vector<LinkedModule> link_modules(const LinkMap& map, const std::string& objects) {
  std::vector<LinkedModule> linked;
  std::uint32_t base = map.code_start;
  for (const MapModule& module : map.modules) {
    const auto path = std::filesystem::path(objects) / module.object;
    ObjectFile object = read_object_file(path.string());
    // The modules' code is laid end to end in link order: the publics the
    // object puts in its code must be where the map says they are.
    std::vector<std::uint32_t> from_object;
    for (const std::uint32_t offset : object.publics) {
      from_object.push_back(base + offset);
    }
    std::vector<std::uint32_t> from_map;
    for (const MapSymbol& symbol : module.symbols) {
      if (symbol.address >= map.code_start && symbol.address < map.code_end) {
        from_map.push_back(symbol.address);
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
    throw TraceError("the map does not match the objects: their code makes " + hex(base) +
                     " bytes, the map's " + hex(map.code_end));
  }
  return linked;
}

void check_image(const std::vector<std::uint8_t>& image, const LinkMap& map,
                 const std::vector<LinkedModule>& linked) {
  const std::uint32_t image_end = map.address_of("image_end");
  if (image_end != COM_START + image.size()) {
    throw TraceError("the map does not match the image: it ends the image at " + hex(image_end) +
                     ", the file at " + hex(static_cast<std::uint32_t>(COM_START + image.size())));
  }
  if (map.code_start > COM_START || map.code_end > image_end) {
    throw TraceError("the map does not match the image: its code runs past the file's end");
  }
  for (const LinkedModule& module : linked) {
    for (std::uint32_t i = 0; i < module.object.code_bytes; ++i) {
      const std::uint32_t ip = module.base + i;
      if (module.object.known[i] &&
          (ip < COM_START || ip >= image_end || image[ip - COM_START] != module.object.code[i])) {
        throw TraceError("the map does not match the image: the code at " + hex(ip) +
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
  if (routines.empty() || routines.front().start != COM_START) {
    throw TraceError("the map names no routine at the image's first byte, " + hex(COM_START));
  }
  return routines;
}

SourceFile read_source(const std::string& named, const std::string& root) {
  std::filesystem::path path(named);
  const std::filesystem::path base(root);
  std::filesystem::path relative = path.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") {
    relative = path.filename();
  }
  if (path.is_relative()) {
    path = base / path;
  }
  std::ifstream in(path);
  if (!in) {
    throw TraceError("cannot read the source " + relative.generic_string() +
                     " that the objects name");
  }
  SourceFile source{relative.generic_string(), {}};
  for (std::string line; std::getline(in, line);) {
    source.lines.push_back(line);
  }
  return source;
}

struct CapstoneDeleter {
  void operator()(csh* handle) const {
    cs_close(handle);
    delete handle;
  }
};

std::unique_ptr<csh, CapstoneDeleter> open_capstone() {
  auto handle = std::make_unique<csh>();
  if (cs_open(CS_ARCH_X86, CS_MODE_16, handle.get()) != CS_ERR_OK) {
    throw TraceError("Capstone cannot disassemble 16-bit x86 code");
  }
  return {handle.release(), CapstoneDeleter{}};
}

} // namespace

std::size_t ProgramCode::instruction_at(std::uint32_t ip) const {
  const auto found = std::ranges::lower_bound(code, ip, {}, &CodeInstruction::ip);
  if (found == code.end() || found->ip != ip) {
    throw TraceError("the image runs code at " + hex(ip) +
                     ", which is not the start of an instruction of its code");
  }
  return static_cast<std::size_t>(found - code.begin());
}

ProgramCode describe_program(const std::vector<std::uint8_t>& image, const BuildInfo& build) {
  const LinkMap map = read_link_map(build.map);
  const std::vector<LinkedModule> linked = link_modules(map, build.objects);
  check_image(image, map, linked);

  ProgramCode program;
  program.layout = {map.address_of("image_end"), map.address_of("stack_bottom"),
                    map.address_of("stack_top")};
  program.routines = routines_of(map);

  const auto capstone = open_capstone();
  const std::unique_ptr<cs_insn, void (*)(cs_insn*)> insn(cs_malloc(*capstone),
                                                          [](cs_insn* i) { cs_free(i, 1); });
  std::vector<LineMarks> marks_of_module;
  for (const LinkedModule& module : linked) {
    const auto path = std::filesystem::path(build.objects) / module.module->object;
    marks_of_module.push_back(line_marks_of(module.object, path.string()));
  }
  // Only the sources that made code are listed, in the order of their code.
  std::vector<std::size_t> source_of_module(linked.size(), SIZE_MAX);
  for (std::size_t r = 0; r < program.routines.size(); ++r) {
    const Routine& routine = program.routines[r];
    const std::uint8_t* bytes = image.data() + (routine.start - COM_START);
    std::size_t left = routine.end - routine.start;
    std::uint64_t ip = routine.start;
    while (left > 0) {
      if (!cs_disasm_iter(*capstone, &bytes, &left, &ip, insn.get())) {
        throw TraceError("Capstone cannot disassemble the code of " + routine.name + " at " +
                         hex(static_cast<std::uint32_t>(ip)));
      }
      const auto at = static_cast<std::uint32_t>(insn->address);
      const auto module = std::ranges::find_if(linked, [&](const LinkedModule& m) {
        return at >= m.base && at < m.base + m.object.code_bytes;
      });
      const auto index = static_cast<std::size_t>(module - linked.begin());
      const LineMarks& marks = marks_of_module[index];
      auto mark = marks.upper_bound(at - module->base);
      if (mark == marks.begin()) {
        throw TraceError("the line numbers of " + module->module->object +
                         " give no source line for the code at " + hex(at));
      }
      --mark;
      const LineMark line = mark->second;
      std::size_t& source = source_of_module[index];
      if (source == SIZE_MAX) {
        source = program.sources.size();
        program.sources.push_back(read_source(module->object.source, build.source_root));
      }
      const SourceFile& file = program.sources[source];
      if (line.line == 0 || line.line_end > file.lines.size()) {
        throw TraceError("the line numbers of " + module->module->object + " put the code at " +
                         hex(at) + " at line " + std::to_string(line.line_end) + " of " +
                         file.path + ", which has " + std::to_string(file.lines.size()));
      }
      std::string text = insn->mnemonic;
      if (insn->op_str[0] != '\0') {
        text += std::string(" ") + insn->op_str;
      }
      program.code.push_back({at, std::vector<std::uint8_t>(insn->bytes, insn->bytes + insn->size),
                              insn->mnemonic, text, r, source, line.line, line.line_end});
    }
  }
  return program;
}
