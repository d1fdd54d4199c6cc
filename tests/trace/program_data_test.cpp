// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "emulated_pc.h"
#include "program_data.h"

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

} // namespace
