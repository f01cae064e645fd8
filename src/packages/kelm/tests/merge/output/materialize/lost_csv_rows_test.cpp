/*
 * Runs lost_csv_rows on small tables and compares the two lists of row keys it returns. A case
 * supplies the base table, the copy that is loaded and the mod's own copy, all as text. Adjacency
 * rows are named by their first two fields, and rows of the definition table by the first one.
 */
#include "kelm/merge/output/materialize/lost_csv_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelm::merge::output::materialize {
namespace {

constexpr const char* kHeader = "From;To;Type;Through;start_x;start_y;stop_x;stop_y;Comment\n";

// Puts the header before the rows and a closing row of -1 after them, adding the line ends. The
// closing row is the same in every table built here, so it never counts as a difference.
std::string table(std::initializer_list<const char*> rows) {
  std::string out = kHeader;
  for (const char* row : rows) out += std::string(row) + "\n";
  return out + "-1;-1;;-1;-1;-1;-1;-1;-1;\n";
}

// What one mod's table loses when another mod's copy loads: its added and changed rows by key,
// and the base rows it removed that the loaded copy keeps.
TEST(LostCsvRows, NamesTheRowsTheLoadedCopyLacks) {
  struct Case {
    const char* label;
    std::optional<std::string> base;
    std::string loaded;
    std::string mine;
    std::vector<std::string> not_loaded;
    std::vector<std::string> still_loaded;
  };
  const std::string base = table({"333;4559;sea;1300;-1;-1;-1;-1;Majorca", "6;12;sea;1258;-1;-1;-1;-1;Skane"});
  // Only the mod's own losses are reported: the row 2222;3333 in the first case belongs to the
  // other copy and is not listed. A changed row such as 333;4559 appears in not_loaded alone,
  // although the loaded copy still has its base version.
  const std::vector<Case> cases = {
      {"a row each mod added", base,
       table({"2222;3333;sea;1;-1;-1;-1;-1;B", "333;4559;sea;1300;-1;-1;-1;-1;Majorca", "6;12;sea;1258;-1;-1;-1;-1;Skane"}),
       table({"333;4559;sea;1300;-1;-1;-1;-1;Majorca", "6;12;sea;1258;-1;-1;-1;-1;Skane", "1234;5678;sea;1;-1;-1;-1;-1;A"}),
       {"1234;5678"}, {}},
      {"the same rows in another spacing and line end", base, base,
       "From; To;Type;Through;start_x;start_y;stop_x;stop_y;Comment\r\n333; 4559;sea;1300;-1;-1;-1;-1;Majorca\r\n"
       "6;12;sea;1258;-1;-1;-1;-1;Skane\r\n-1;-1;;-1;-1;-1;-1;-1;-1;\r\n",
       {}, {}},
      {"a changed row is named once", base, base,
       table({"333;4559;canal;1300;-1;-1;-1;-1;Majorca", "6;12;sea;1258;-1;-1;-1;-1;Skane"}), {"333;4559"}, {}},
      {"a removed row the loaded copy keeps", base, base, table({"6;12;sea;1258;-1;-1;-1;-1;Skane"}), {}, {"333;4559"}},
      {"rows the loaded copy holds too", base,
       table({"333;4559;sea;1300;-1;-1;-1;-1;Majorca", "6;12;sea;1258;-1;-1;-1;-1;Skane", "7;8;sea;1;-1;-1;-1;-1;X"}),
       table({"333;4559;sea;1300;-1;-1;-1;-1;Majorca", "6;12;sea;1258;-1;-1;-1;-1;Skane", "7;8;sea;1;-1;-1;-1;-1;X"}),
       {}, {}},
      {"a comment line is no row", base, base,
       std::string(kHeader) + "#two ways of connecting;start_x\n333;4559;sea;1300;-1;-1;-1;-1;Majorca\n"
                              "6;12;sea;1258;-1;-1;-1;-1;Skane\n-1;-1;;-1;-1;-1;-1;-1;-1;\n",
       {}, {}},
      {"no base table: every row of the mod counts", std::nullopt, table({"1;2;sea;1;-1;-1;-1;-1;A"}),
       table({"1;2;sea;1;-1;-1;-1;-1;A", "3;4;sea;1;-1;-1;-1;-1;B"}), {"3;4"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<std::string_view> base_text;
    // The view points into the case, which outlives the call. It stays unset when there is no base
    // table, which differs from passing an empty one.
    if (c.base) base_text = *c.base;
    const LostCsvRows rows = lost_csv_rows("map/adjacencies.csv", base_text, c.loaded, c.mine);
    EXPECT_EQ(rows.not_loaded, c.not_loaded);
    EXPECT_EQ(rows.still_loaded, c.still_loaded);
  }
  // Another table is keyed by its first field.
  const LostCsvRows provinces =
      lost_csv_rows("map/definition.csv", std::string_view("province;red\n1;128\n"), "province;red\n1;128\n",
                    "province;red\n1;128\n2;64\n");
  // The added row 2;64 is named by 2 alone, and row 1 is in both copies and is left out.
  EXPECT_EQ(provinces.not_loaded, std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace kelm::merge::output::materialize
