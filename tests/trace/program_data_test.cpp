// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "emulated_pc.h"
#include "program_data.h"
#include "trace_error.h"

namespace {

struct DataCase {
  const char* name;
  friend void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }
  std::string bytes;                // the symbol's bytes, at 100h
  std::vector<std::string> source;  // the module's source
  std::vector<std::string> header;  // a header it includes
  std::vector<std::string> names;   // the items made
  std::vector<unsigned> lines;      // and their lines, 0 for none
  std::vector<std::uint32_t> sizes; // and their bytes
};

class DataOfTheImage : public testing::TestWithParam<DataCase> {};

// The map's data symbol is split into its zero-ended Texts, named by the
// enumeration that counts the array and put at the line of their literal;
// where the build's sources do not say so, the recording says less, never
// a guess.
TEST_P(DataOfTheImage, IsNamedAndPlacedOnlyAsTheSourcesSay) {
  const DataCase& data = GetParam();
  const std::vector<std::uint8_t> image(data.bytes.begin(), data.bytes.end());
  const SourceFile source{"program/messages.cpp", data.source};
  const std::vector<SourceFile> headers{{"program/messages.h", data.header}};
  const auto end = COM_IMAGE_START + static_cast<std::uint32_t>(image.size());
  const std::vector<DataItem> items =
      data_items(image, {"MESSAGES", COM_IMAGE_START, end}, 3, source, headers);
  std::vector<std::string> names;
  std::vector<unsigned> lines;
  std::vector<std::uint32_t> sizes;
  std::uint32_t next = COM_IMAGE_START;
  for (const DataItem& item : items) {
    names.push_back(item.name);
    lines.push_back(item.line);
    sizes.push_back(item.end - item.start);
    EXPECT_EQ(item.start, next);
    EXPECT_EQ(item.source, 3U);
    next = item.end;
  }
  EXPECT_EQ(next, end);
  EXPECT_EQ(names, data.names);
  EXPECT_EQ(lines, data.lines);
  EXPECT_EQ(sizes, data.sizes);
}

const std::string TWO_TEXTS("AB\0CDE\0", 7);
const std::vector<std::string> DEFINED{"#include \"program/messages.h\"",
                                       "const char MESSAGES[COUNT][4] = {", "    \"AB\",",
                                       "    \"CDE\",", "};"};
const std::vector<std::string> COUNTED{"enum Name { FIRST, SECOND, COUNT };",
                                       "extern const char MESSAGES[COUNT][4];"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DataOfTheImage,
    testing::Values(
        DataCase{"NamedByTheEnumeration",
                 TWO_TEXTS,
                 DEFINED,
                 COUNTED,
                 {"FIRST", "SECOND"},
                 {3, 4},
                 {3, 4}},
        DataCase{"NoEnumeration",
                 TWO_TEXTS,
                 DEFINED,
                 {},
                 {"MESSAGES[0]", "MESSAGES[1]"},
                 {3, 4},
                 {3, 4}},
        DataCase{"AnEnumerationOfOtherCount",
                 TWO_TEXTS,
                 DEFINED,
                 {"enum Name { ONLY, COUNT };"},
                 {"MESSAGES[0]", "MESSAGES[1]"},
                 {3, 4},
                 {3, 4}},
        DataCase{"AnEnumeratorWithAValue",
                 TWO_TEXTS,
                 DEFINED,
                 {"enum Name { FIRST = 1, SECOND, COUNT };"},
                 {"MESSAGES[0]", "MESSAGES[1]"},
                 {3, 4},
                 {3, 4}},
        DataCase{"ALiteralTwiceOnOneLine",
                 TWO_TEXTS,
                 {"const char MESSAGES[COUNT][4] = {", "\"AB\", // as \"AB\" again", "\"CDE\"};"},
                 COUNTED,
                 {"FIRST", "SECOND"},
                 {2, 3},
                 {3, 4}},
        DataCase{"ALiteralInACommentToo",
                 TWO_TEXTS,
                 {"// \"AB\" comes first", "const char MESSAGES[COUNT][4] = {\"AB\", \"CDE\"};"},
                 COUNTED,
                 {"FIRST", "SECOND"},
                 {0, 2},
                 {3, 4}},
        DataCase{"ALiteralOnNoLine",
                 TWO_TEXTS,
                 {"const char MESSAGES[COUNT][4] = {X, Y};"},
                 COUNTED,
                 {"FIRST", "SECOND"},
                 {0, 0},
                 {3, 4}},
        DataCase{"TheSameTextTwice",
                 std::string("AB\0AB\0", 6),
                 {"\"AB\",", "\"AB\","},
                 {},
                 {"MESSAGES[0]", "MESSAGES[1]"},
                 {0, 0},
                 {3, 3}},
        DataCase{"NotTexts", std::string("AB\0CD", 5), DEFINED, COUNTED, {"MESSAGES"}, {0}, {5}},
        DataCase{
            "AnEmptyText", std::string("AB\0\0", 4), DEFINED, COUNTED, {"MESSAGES"}, {0}, {4}}),
    [](const auto& info) { return std::string(info.param.name); });

// The most texts the recorder names, from a 1 MiB source of short lines.
struct ManyTexts {
  std::vector<std::uint8_t> image;
  SourceFile source{"program/messages.cpp", {}};
};

ManyTexts many_texts(std::size_t count) {
  ManyTexts many;
  std::string enumeration = "enum Name {";
  many.source.lines.emplace_back("const char MESSAGES[COUNT][8] = {");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = "T" + std::to_string(i);
    many.image.insert(many.image.end(), text.begin(), text.end());
    many.image.push_back(0);
    enumeration += " M" + std::to_string(i) + ",";
    many.source.lines.push_back("\"" + text + "\",");
  }
  many.source.lines.emplace_back("};");
  many.source.lines.push_back(enumeration + " COUNT };");
  while (many.source.lines.size() < (std::size_t{1} << 20) / 8) {
    many.source.lines.emplace_back("// \"\" x");
  }
  return many;
}

DataSymbol all_of(const std::vector<std::uint8_t>& image) {
  return {"MESSAGES", COM_IMAGE_START, COM_IMAGE_START + static_cast<std::uint32_t>(image.size())};
}

// Every one named by its enumerator and put at its own line.
TEST(DataOfALargeImage, IsNamedAndPlacedTextByText) {
  const ManyTexts many = many_texts(MOST_DATA_ITEMS);
  const std::vector<DataItem> items =
      data_items(many.image, all_of(many.image), 0, many.source, {});
  ASSERT_EQ(items.size(), MOST_DATA_ITEMS);
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].name, "M" + std::to_string(i));
    EXPECT_EQ(items[i].line, i + 2);
  }
}

// One more is refused: the recording names no more texts than that.
TEST(DataOfALargeImage, HoldsNoMoreTextsThanTheRecorderNames) {
  const ManyTexts many = many_texts(MOST_DATA_ITEMS + 1);
  EXPECT_THROW(data_items(many.image, all_of(many.image), 0, many.source, {}), TraceError);
}

} // namespace
