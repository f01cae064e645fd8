/*
 * Feeds small JSON and CSV texts to the document parsers and checks the properties or rows they
 * return together with the reported issues. The parse functions take text already in memory. The
 * load functions read files from a temporary directory, which adds missing files and other
 * encodings to the cases. A failure is expected as an entry in issues with a position and a
 * message, not as an exception.
 */
#include "kelm/game/eu4/script/documents/csv_document.h"
#include "kelm/game/eu4/script/documents/json_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::documents {
namespace {

// Callers must parse with the path "x.json". The position is 1:1 for every property, however deep
// it lies; only syntax errors are expected to point into the text.
std::vector<std::string> keys(const JsonDocument& doc) {
  std::vector<std::string> out;
  for (const auto& p : doc.properties) {
    EXPECT_EQ(p.line, 1u);
    EXPECT_EQ(p.column, 1u);
    EXPECT_EQ(p.path, "x.json");
    out.push_back(p.key.str());
  }
  return out;
}

TEST(JsonDocument, FlattensMembersInNameOrderDepthFirst) {
  // Only object members become properties, so the bare 2 at index 1 yields nothing, but it still
  // counts: the next element is $.a[2].
  const auto doc = parse_json_document("m", "x.json", R"({"b": {"c": 1}, "a": [{"d": null}, 2, [{"e": true}]]})");
  EXPECT_TRUE(doc.issues.empty());
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"$.a", "$.a[0].d", "$.a[2][0].e", "$.b", "$.b.c"}));
  EXPECT_TRUE(parse_json_document("m", "x.json", "[1, 2]").properties.empty());
  EXPECT_TRUE(parse_json_document("m", "x.json", "\"s\"").properties.empty());
}

TEST(JsonDocument, SyntaxErrorCarriesLineAndColumn) {
  const auto doc = parse_json_document("m", "x.json", "{\n  \"a\": 1,\n  \"b\" 2\n}");
  EXPECT_TRUE(doc.properties.empty());
  ASSERT_EQ(doc.issues.size(), 1u);
  EXPECT_EQ(doc.issues[0].line, 3u);
  // Column 7 of the third line is the 2, found where a colon was due. The valid member "a" before
  // it is dropped too.
  EXPECT_EQ(doc.issues[0].column, 7u);
  EXPECT_NE(doc.issues[0].message.find("syntax error"), std::string::npos) << doc.issues[0].message;
  EXPECT_FALSE(doc.issues[0].message.starts_with("[json.exception"));
}

TEST(JsonDocument, DeepNestingIsNotACrash) {
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  EXPECT_TRUE(parse_json_document("m", "x.json", deep).issues.empty());
  // Every level of nested objects names a property whose path spells all the levels above it,
  // so the output grows with the square of the depth: a few thousand levels show the point.
  std::string objects;
  for (int i = 0; i < 4000; ++i) objects += "{\"k\":";
  objects += "1" + std::string(4000, '}');
  EXPECT_EQ(parse_json_document("m", "x.json", objects).properties.size(), 4000u);
}

TEST(JsonDocument, UnreadableOrNonUtf8File) {
  testing::TempDir dir;
  dir.write("bad.json", "{\"a\": \"\xE9\"}");
  for (const auto& [file, prefix] : std::vector<std::pair<std::string, std::string>>{
           {"missing.json", "unable to read json file: No such file or directory"},
           {"bad.json", "unable to read json file: stream did not contain valid UTF-8"}}) {
    const auto doc = load_json_document("m", dir / file, "x.json");
    ASSERT_EQ(doc.issues.size(), 1u);
    EXPECT_TRUE(doc.issues[0].message.starts_with(prefix)) << doc.issues[0].message;
    EXPECT_EQ(doc.issues[0].line, 1u);
  }
}

TEST(CsvDocument, RowsAndColumnIssues) {
  // The blank third line gives no row but still counts, so the keyless last row is named row_4.
  // That row has six fields and the first two have five, yet only the first mismatch is reported.
  const auto doc = parse_csv_document("m", "map/definition.csv", "province;red;green;blue;x\n1;128;34;64;Stockholm\n\n;;;;;\n");
  ASSERT_EQ(doc.rows.size(), 3u);
  EXPECT_EQ(doc.rows[0].key, "province");
  EXPECT_EQ(doc.rows[2].key, "row_4");
  EXPECT_EQ(doc.rows[2].line, 4u);
  ASSERT_EQ(doc.issues.size(), 1u);
  EXPECT_EQ(doc.issues[0].message, "inconsistent csv column count: expected 6, got 5");
  EXPECT_EQ(doc.issues[0].line, 1u);
  EXPECT_EQ(doc.issues[0].path, "map/definition.csv");
}

TEST(CsvDocument, DecodesWindows1252AndReportsUnreadableFiles) {
  testing::TempDir dir;
  dir.write("t.csv", "a;b\n\xE9t\xE9;x\n");
  const auto doc = load_csv_document("m", dir / "t.csv", "common/t.csv");
  ASSERT_EQ(doc.rows.size(), 2u);
  // The byte E9 is é in Windows-1252 and becomes C3 A9 in UTF-8.
  EXPECT_EQ(doc.rows[1].key, "\xC3\xA9t\xC3\xA9");
  const auto missing = load_csv_document("m", dir / "none.csv", "common/none.csv");
  ASSERT_EQ(missing.issues.size(), 1u);
  EXPECT_TRUE(missing.issues[0].message.starts_with("unable to read csv file: No such file")) << missing.issues[0].message;
  EXPECT_TRUE(missing.rows.empty());
}

}  // namespace
}  // namespace kelm::game::eu4::script::documents
