// Byte columns of index records turned into editor positions through the column map.
#include "kelm_lsp/workspace/column_map.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace kelm_lsp::column_map_tests {
namespace {

using kelm::game::eu4::editor::position::Position;
using kelm::game::eu4::editor::position::PositionEncoding;

TEST(ColumnMap, LocationsAfterANonAsciiString) {
  kelm::testing::TempDir dir;
  // "é" takes bytes 5 and 6 of the second line; `b` is at byte 9, character 8.
  const std::string text = "x = 1\na = \"\xC3\xA9\" b = c\n";
  const auto path = dir.write("events/x.txt", text);
  const ColumnMap map = ColumnMap::of_text(text);
  EXPECT_EQ(map.first_non_ascii(1), 5u);
  EXPECT_FALSE(map.first_non_ascii(0));
  EXPECT_FALSE(map.first_non_ascii(2));

  struct Case {
    std::string name;
    Position at;
    PositionEncoding encoding;
    std::optional<std::string> open_text;
    bool with_map = true;
    Position expected;
  };
  const std::vector<Case> cases = {
      {"closed file, UTF-16", {1, 9}, PositionEncoding::Utf16, std::nullopt, true, {1, 8}},
      {"closed file, UTF-8", {1, 9}, PositionEncoding::Utf8, std::nullopt, true, {1, 9}},
      {"open document, UTF-16", {1, 9}, PositionEncoding::Utf16, "x = 1\na = \"\xC3\xBC\" b = c\n", true, {1, 8}},
      {"open document, UTF-8", {1, 9}, PositionEncoding::Utf8, "x = 1\na = \"\xC3\xBC\" b = c\n", true, {1, 9}},
      // Before the first non-ASCII byte nothing is read: the open text would say otherwise.
      {"a column before the first non-ASCII byte", {1, 4}, PositionEncoding::Utf16, "\xC3\xBC\xC3\xBC\xC3\xBC\n\xC3\xBC\xC3\xBC\xC3\xBC\n", true, {1, 4}},
      {"an ASCII line", {0, 3}, PositionEncoding::Utf16, std::nullopt, true, {0, 3}},
      {"a line that no longer holds the column", {1, 9}, PositionEncoding::Utf16, "x = 1\na\n", true, {1, 9}},
      {"inside a character of the open text", {1, 6}, PositionEncoding::Utf16, std::nullopt, true, {1, 6}},
      {"no map: the line is read", {1, 9}, PositionEncoding::Utf16, std::nullopt, false, {1, 8}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(indexed_position(c.with_map ? &map : nullptr, path, c.at, c.encoding, c.open_text), c.expected) << c.name;
  // A file gone since the build keeps the column.
  EXPECT_EQ(indexed_position(&map, dir / "none.txt", {1, 9}, PositionEncoding::Utf16, std::nullopt), (Position{1, 9}));
}

}  // namespace
}  // namespace kelm_lsp::column_map_tests
