// SPDX-License-Identifier: MIT
#include "omf_fixture.h"

#include <fstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

void add_word(Bytes& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void add_name(Bytes& bytes, const std::string& name) {
  bytes.push_back(static_cast<std::uint8_t>(name.size()));
  bytes.insert(bytes.end(), name.begin(), name.end());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// A record: its type, its length with the checksum, its contents, the
// checksum that makes the bytes sum to zero.
void add_omf_record(Bytes& object, std::uint8_t type, const Bytes& contents) {
  Bytes record{type};
  add_word(record, static_cast<std::uint32_t>(contents.size() + 1));
  record.insert(record.end(), contents.begin(), contents.end());
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : record) {
    sum = static_cast<std::uint8_t>(sum + byte);
  }
  record.push_back(static_cast<std::uint8_t>(-sum));
  object.insert(object.end(), record.begin(), record.end());
}

SmallProgram write_small_program(const std::filesystem::path& folder,
                                 const std::vector<std::uint8_t>& code,
                                 const std::string& source_name,
                                 const std::vector<std::uint8_t>& data) {
  constexpr std::uint32_t START = 0x100;
  const std::uint32_t end = START + static_cast<std::uint32_t>(code.size());
  const std::uint32_t image_end = end + static_cast<std::uint32_t>(data.size());
  SmallProgram program{folder / "SMALL.COM", folder / "small.map", folder / "small.obj"};
  const std::filesystem::path source = folder / "small.asm";
  {
    std::ofstream out(source, std::ios::binary);
    for (std::size_t i = 0; i < code.size(); ++i) {
      out << "db " << unsigned{code[i]} << "\n";
    }
    std::string text;
    for (const std::uint8_t byte : data) {
      if (byte == 0) {
        out << "db \"" << text << "\", 0\n";
        text.clear();
      } else {
        text += static_cast<char>(byte);
      }
    }
  }
  Bytes image = code;
  image.insert(image.end(), data.begin(), data.end());
  write_file(program.image, image);

  Bytes object;
  Bytes header;
  add_name(header, source_name.empty() ? source.string() : source_name);
  add_omf_record(object, 0x80, header);
  Bytes names;
  add_name(names, "_TEXT");
  add_name(names, "CODE");
  add_omf_record(object, 0x96, names);
  Bytes segment{0x28}; // byte aligned, public
  add_word(segment, end);
  segment.insert(segment.end(), {1, 2, 0});
  add_omf_record(object, 0x98, segment);
  Bytes publics{0, 1};
  add_name(publics, "entry");
  add_word(publics, START);
  publics.push_back(0);
  add_omf_record(object, 0x90, publics);
  // The layout's symbols, absolute (segment 0, frame 0), as the map names
  // them too.
  Bytes layout{0, 0, 0, 0};
  std::vector<std::pair<const char*, std::uint32_t>> symbols{
      {"image_end", image_end}, {"stack_bottom", image_end}, {"stack_top", image_end + 0x400}};
  if (!data.empty()) {
    symbols.emplace_back("MESSAGES", end);
  }
  for (const auto& [name, offset] : symbols) {
    add_name(layout, name);
    add_word(layout, offset);
    layout.push_back(0);
  }
  add_omf_record(object, 0x90, layout);
  Bytes code_data{1};
  add_word(code_data, START);
  code_data.insert(code_data.end(), code.begin(), code.end());
  add_omf_record(object, 0xA0, code_data);
  Bytes lines{0, 1};
  for (std::uint32_t i = 0; i < code.size(); ++i) {
    add_word(lines, i + 1);
    add_word(lines, START + i);
  }
  add_omf_record(object, 0x94, lines);
  add_omf_record(object, 0x8A, {0});
  write_file(program.object, object);

  char map[512];
  std::snprintf(map, sizeof map,
                "Segment                Class          Group          Address         Size\n"
                "_TEXT                  CODE           DGROUP         0000:0000       %08x\n"
                "Module: small.obj(small.obj)\n"
                "0000:0100      entry\n"
                "0000:%04x*     image_end\n"
                "0000:%04x*     stack_bottom\n"
                "0000:%04x*     stack_top\n",
                end, image_end, image_end, image_end + 0x400);
  std::ofstream out(program.map);
  out << map;
  if (!data.empty()) {
    std::snprintf(map, sizeof map, "0000:%04x      MESSAGES\n", end);
    out << map;
  }
  return program;
}
