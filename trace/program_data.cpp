// SPDX-License-Identifier: MIT
#include "program_data.h"

#include <cctype>

#include "emulated_pc.h"

namespace {

// The file's text with its // comments left out, lines joined.
std::string code_text(const SourceFile& file) {
  std::string text;
  for (const std::string& line : file.lines) {
    text += line.substr(0, line.find("//"));
    text += '\n';
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

bool is_identifier(const std::string& text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())) != 0) {
    return false;
  }
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
      return false;
    }
  }
  return true;
}

// The identifier an array is declared with as its count: COUNT in NAME[COUNT].
std::string declared_count(const std::string& text, const std::string& name) {
  for (std::size_t at = text.find(name + "["); at != std::string::npos;
       at = text.find(name + "[", at + 1)) {
    if (at > 0 &&
        (std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 || text[at - 1] == '_')) {
      continue;
    }
    const std::size_t open = at + name.size() + 1;
    const std::size_t close = text.find(']', open);
    if (close != std::string::npos) {
      std::string count = trimmed(text.substr(open, close - open));
      if (is_identifier(count)) {
        return count;
      }
    }
  }
  return "";
}

// The enumerators before count in an enumeration that lists count, each
// taking the value of its place (none is given a value of its own).
std::vector<std::string> enumerators_before(const std::string& text, const std::string& count) {
  for (std::size_t at = text.find("enum"); at != std::string::npos;
       at = text.find("enum", at + 1)) {
    const std::size_t open = text.find('{', at);
    const std::size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) {
      return {};
    }
    const std::string body = text.substr(open + 1, close - open - 1);
    if (body.find('=') != std::string::npos) {
      continue;
    }
    std::vector<std::string> names;
    std::size_t from = 0;
    for (std::size_t comma = 0; from <= body.size(); from = comma + 1) {
      comma = body.find(',', from);
      if (comma == std::string::npos) {
        comma = body.size();
      }
      const std::string name = trimmed(body.substr(from, comma - from));
      if (name == count) {
        return names;
      }
      if (!name.empty()) {
        names.push_back(name);
      }
    }
  }
  return {};
}

} // namespace

std::vector<std::string> included_files(const SourceFile& source) {
  std::vector<std::string> files;
  for (const std::string& line : source.lines) {
    const std::string text = trimmed(line);
    if (!text.starts_with("#include")) {
      continue;
    }
    const std::size_t open = text.find('"');
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close != std::string::npos) {
      files.push_back(text.substr(open + 1, close - open - 1));
    }
  }
  return files;
}

std::vector<DataItem> data_items(const std::vector<std::uint8_t>& image, const DataSymbol& symbol,
                                 std::size_t source_index, const SourceFile& source,
                                 const std::vector<SourceFile>& headers) {
  std::vector<DataItem> items;
  const std::uint32_t image_end = COM_IMAGE_START + static_cast<std::uint32_t>(image.size());
  const std::uint32_t end = std::min(symbol.end, image_end);
  // A symbol that is not Texts end to end is one piece, under its name.
  bool texts = symbol.start < end && image[end - 1 - COM_IMAGE_START] == 0;
  std::uint32_t from = symbol.start;
  for (std::uint32_t at = symbol.start; texts && at < end; ++at) {
    if (image[at - COM_IMAGE_START] == 0) {
      texts = at > from;
      items.push_back({"", from, at + 1, source_index, 0});
      from = at + 1;
    }
  }
  if (!texts || items.empty()) {
    return {{symbol.name, symbol.start, symbol.end, source_index, 0}};
  }

  std::vector<std::string> names;
  std::vector<const SourceFile*> files{&source};
  for (const SourceFile& header : headers) {
    files.push_back(&header);
  }
  std::string count;
  for (const SourceFile* file : files) {
    if (count.empty()) {
      count = declared_count(code_text(*file), symbol.name);
    }
  }
  for (const SourceFile* file : files) {
    if (!count.empty() && names.size() != items.size()) {
      names = enumerators_before(code_text(*file), count);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    DataItem& item = items[i];
    item.name =
        names.size() == items.size() ? names[i] : symbol.name + "[" + std::to_string(i) + "]";
    const std::string literal = "\"" +
                                std::string(image.begin() + (item.start - COM_IMAGE_START),
                                            image.begin() + (item.end - 1 - COM_IMAGE_START)) +
                                "\"";
    for (std::size_t line = 0; line < source.lines.size(); ++line) {
      if (source.lines[line].find(literal) == std::string::npos) {
        continue;
      }
      if (item.line != 0) {
        item.line = 0; // more than one line holds it: none is named
        break;
      }
      item.line = static_cast<unsigned>(line + 1);
    }
  }
  return items;
}
