/*
 * Checks CSV reading from the bottom up: choosing the delimiter, splitting a line into fields, and
 * scanning whole tables for rows with a wrong number of columns. The kind of table, taken from its
 * path, decides how many columns are expected and how a trailing delimiter is treated. The scan
 * gives a line number, a key and the column counts for each row that is not blank.
 */
#include "kelm/game/eu4/script/documents/csv_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::game::eu4::script::documents {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvTable, ChoosesTheDelimiterFromTheFirstLine) {
  // The four commas of the second line have no say. In the cases below, a tie of one each goes to
  // the comma, and so does a line with no delimiter.
  EXPECT_EQ(csv_delimiter("a;b;c\nx,y,z,w,v"), ';');
  EXPECT_EQ(csv_delimiter("a,b;c\n"), ',');
  EXPECT_EQ(csv_delimiter(""), ',');
  EXPECT_EQ(csv_delimiter("abc"), ',');
}

TEST(CsvTable, SplitsFields) {
  struct Case {
    std::string line;
    char delimiter;
    Fields fields;
    bool dropped_trailing_empty = false;
  };
  // Fields are trimmed, and one empty field at the end is dropped and flagged: "a,b,," keeps a, b
  // and one empty field. Delimiters inside quotes are text, a doubled quote stands for one, and an
  // unclosed quote runs to the end of the line. An empty line is one empty field, with nothing
  // dropped.
  const std::vector<Case> cases = {
      {"a,b,", ',', {"a", "b"}, true},
      {"a,b, ", ',', {"a", "b"}, true},
      {"a,b,,", ',', {"a", "b", ""}, true},
      {" a ; b ", ';', {"a", "b"}},
      {R"("x;y";z)", ';', {"x;y", "z"}},
      {R"("say ""hi""",b)", ',', {"say \"hi\"", "b"}},
      {R"("a"b,c)", ',', {"ab", "c"}},
      {R"("open;x)", ';', {"open;x"}},
      {R"(a;"b;)", ';', {"a", "b;"}},
      {"  ; ;", ';', {"", ""}, true},
      {"", ',', {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_csv_line(c.line, c.delimiter), (CsvLineFields{c.fields, c.dropped_trailing_empty})) << c.line;
}

// A copy of the scanned row that can be compared as a whole. Both counts are 0 when the columns
// match.
struct Row {
  std::uint64_t line;
  std::string key;
  bool mismatch;
  std::uint64_t expected;
  std::uint64_t actual;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows_of(CsvTableKind kind, std::string_view text) {
  std::vector<Row> out;
  for (const auto& r : scan_csv_table(kind, text)) {
    out.push_back({r.line, r.key, r.column_mismatch, r.expected_columns, r.actual_columns});
  }
  return out;
}

TEST(CsvTable, ProvinceDefinitionTable) {
  EXPECT_EQ(csv_table_kind("map/definition.csv"), CsvTableKind::ProvinceDefinition);
  const auto rows = rows_of(CsvTableKind::ProvinceDefinition, "province;red;green;blue;x\n1;128;34;64;Stockholm\n2;0;36;128;Ostergotland;x\n3;1\n");
  // The header is checked as well: its five fields are reported against 6. The data row with five
  // fields passes, and the one with two does not.
  const std::vector<Row> expected = {
      {1, "province", true, 6, 5},
      {2, "1", false, 0, 0},
      {3, "2", false, 0, 0},
      {4, "3", true, 6, 2},
  };
  EXPECT_EQ(rows, expected);
}

TEST(CsvTable, AdjacencyTableChecksEveryLine) {
  EXPECT_EQ(csv_table_kind("map/adjacencies.csv"), CsvTableKind::Adjacency);
  // The path is matched with its letter case, so "Map" falls back to the generic kind.
  EXPECT_EQ(csv_table_kind("Map/adjacencies.csv"), CsvTableKind::Generic);
  const auto rows = rows_of(CsvTableKind::Adjacency, "From;To;Type;Through;a;b;c;d;Comment\n1;2;sea;3;-1;-1;-1;-1;x\n1;2\n");
  const std::vector<Row> expected = {{1, "From", false, 0, 0}, {2, "1", false, 0, 0}, {3, "1", true, 9, 2}};
  EXPECT_EQ(rows, expected);
}

// A trailing delimiter after the eighth field leaves the comment empty; it does not make the line
// short. The other tables keep dropping it.
TEST(CsvTable, AdjacencyTrailingDelimiterOpensAnEmptyComment) {
  struct Case {
    std::string_view line;
    bool mismatch;
    std::uint64_t actual;
  };
  // Eight fields and a trailing delimiter make nine, the last one empty. Seven fields and a
  // trailing delimiter still count as 7, since the exception starts after the eighth. A delimiter
  // after a filled comment is dropped, and one inside quotes does not open a tenth field.
  const std::vector<Case> cases = {
      {"6339;6344;sea;1794;-1;-1;-1;-1;", false, 0},
      {"6339;6344;sea;1794;-1;-1;-1;-1; \r", false, 0},
      {"6339;6344;sea;1794;-1;-1;-1;-1;Strait of x;", false, 0},
      {"6339;6344;sea;1794;-1;-1;-1;-1;Strait of x", false, 0},
      {"6339;6344;sea;1794;-1;-1;-1;-1", true, 8},
      {"6339;6344;sea;1794;-1;-1;-1;", true, 7},
      {"6339;6344;sea;1794;-1;-1;-1;-1;Strait of x;extra", true, 10},
      {"6339;6344;sea;1794;-1;-1;-1;-1;\"x;\"", false, 0},
  };
  for (const auto& c : cases) {
    const std::string text = "From;To;Type;Through;a;b;c;d;Comment\n" + std::string(c.line) + "\n";
    const std::vector<Row> expected = {{1, "From", false, 0, 0}, {2, "6339", c.mismatch, c.mismatch ? 9u : 0u, c.actual}};
    EXPECT_EQ(rows_of(CsvTableKind::Adjacency, text), expected) << c.line;
  }
  // The trailing delimiter is dropped here, so "1;2;" has 2 columns against the header's 3.
  const std::vector<Row> generic = {{1, "a", false, 0, 0}, {2, "1", true, 3, 2}};
  EXPECT_EQ(rows_of(CsvTableKind::Generic, "a;b;c\n1;2;\n"), generic);
  const std::vector<Row> definition = {{1, "province", false, 0, 0}, {2, "1", true, 6, 4}};
  EXPECT_EQ(rows_of(CsvTableKind::ProvinceDefinition, "province;red;green;blue;x;y\n1;2;3;4;\n"), definition);
}

TEST(CsvTable, GenericTableTakesItsCountFromTheFirstNonBlankLine) {
  const auto rows = rows_of(CsvTableKind::Generic, "\xEF\xBB\xBF\xEF\xBB\xBF" "a;b;c\n\n1;2;3;4\n  ; ;\r\n\r\n;;x\n");
  const std::vector<Row> expected = {
      {1, "a", false, 0, 0},
      {3, "1", true, 3, 4},
      {4, "row_4", true, 3, 2},
      {6, "x", false, 0, 0},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(rows_of(CsvTableKind::Generic, "").empty());
}

}  // namespace
}  // namespace kelm::game::eu4::script::documents
