// SPDX-License-Identifier: MIT
#include "line_marks.h"

#include <filesystem>
#include <set>

#include "trace_error.h"

namespace {

// The line from an offset on; 0 where the records give none yet.
unsigned line_at(const std::map<std::uint32_t, unsigned>& lines, std::uint32_t offset) {
  auto line = lines.upper_bound(offset);
  return line == lines.begin() ? 0 : std::prev(line)->second;
}

} // namespace

LineMarks merge_line_marks(const std::map<std::uint32_t, unsigned>& lines,
                           const std::map<std::uint32_t, unsigned>& lines_down) {
  std::set<std::uint32_t> offsets;
  for (const auto& [offset, line] : lines) {
    offsets.insert(offset);
  }
  for (const auto& [offset, line] : lines_down) {
    offsets.insert(offset);
  }
  LineMarks marks;
  for (const std::uint32_t offset : offsets) {
    const unsigned earlier = line_at(lines, offset);
    const unsigned down = line_at(lines_down, offset);
    const unsigned later = down == 0 || down >= LINES_DOWN_FROM ? 0 : LINES_DOWN_FROM - down;
    if (earlier == 0 || later == 0) {
      throw TraceError("the two compiles' line numbers do not both give a line for the code at " +
                       std::to_string(offset));
    }
    if (earlier <= later) {
      marks[offset] = {later, later};
    } else {
      marks[offset] = {later, earlier};
    }
  }
  return marks;
}

LineMarks line_marks_of(const ObjectFile& object, const std::string& object_path,
                        std::vector<std::string>& inputs) {
  if (std::filesystem::path(object.source).extension() != ".cpp") {
    LineMarks marks;
    for (const auto& [offset, line] : object.lines) {
      marks[offset] = {line, line};
    }
    return marks;
  }
  const std::filesystem::path path(object_path);
  const std::filesystem::path down_path = path.parent_path() / "lines-down" / path.filename();
  if (!std::filesystem::exists(down_path)) {
    throw TraceError("there is no " + down_path.string() +
                     ", the object with its lines numbered down that marks the code of " +
                     path.filename().string());
  }
  inputs.push_back(down_path.string());
  const ObjectFile down = read_object_file(down_path.string());
  if (down.code != object.code || down.known != object.known) {
    throw TraceError("the object " + down_path.string() + " holds other code than " +
                     path.string());
  }
  return merge_line_marks(object.lines, down.lines);
}
