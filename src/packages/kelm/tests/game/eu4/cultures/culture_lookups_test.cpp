/*
 * Checks two lookups over culture tables: which candidate names must be held back because some
 * table lacks them, and whether a new culture may be an old one under another name. The first
 * works on names alone. The second compares parsed definitions, so its fixtures come from the real
 * parser.
 */
#include "kelm/game/eu4/cultures/culture_lookups.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::cultures {
namespace {

using script::parser::AstValue;

// A minimal entry type: the rename check is given nothing but a `definition` to compare.
struct Record {
  AstValue definition;
};

// The text is wrapped as the value of a key to make it a full statement. The value is returned as
// an object of its own, since the tree ends with this call.
AstValue block(std::string_view text) {
  auto [file, diagnostics] = script::parser::parse_clausewitz_content("common/cultures/x.txt", "c = " + std::string(text));
  EXPECT_TRUE(diagnostics.empty()) << text;
  return file.statements.front().value();
}

TEST(CultureLookupsTest, WithheldNames) {
  using Names = std::map<std::string, int>;
  const Names candidates = {{"a", 0}, {"b", 0}, {"c", 0}};
  const Names all = {{"a", 0}, {"b", 0}, {"c", 0}};
  const Names some = {{"a", 0}, {"c", 0}};
  using Map = std::map<std::string, std::string>;
  // `b` is withheld because one table lacks it. A null table withholds every candidate, and an
  // empty list of tables withholds none.
  EXPECT_EQ(withheld_culture_names(candidates, std::vector<const Names*>{&all, &some}), (Map{{"b", "b"}}));
  EXPECT_EQ(withheld_culture_names(candidates, std::vector<const Names*>{&all, nullptr}),
            (Map{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
  EXPECT_EQ(withheld_culture_names(candidates, std::vector<const Names*>{&all}), Map{});
  EXPECT_EQ(withheld_culture_names(candidates, std::vector<const Names*>{}), Map{});
}

TEST(CultureLookupsTest, RenameCandidate) {
  const Record ancestor{block("{ color = { 1 2 3 } male_names = { \"Anna\" } }")};
  const std::map<std::string, Record> ancestors = {{"old", ancestor}, {"kept", ancestor}};
  const std::map<std::string, std::string> mappings = {{"other", "taken"}};
  struct Case {
    const char* name;
    const char* definition;
    bool candidate;
  };
  const Case cases[] = {
      {"fresh", "{ color = { 1 2 3 } male_names = { \"Anna\" } }", true},
      {"fresh", "{ # note\n color = { 1 2 3 }\n male_names = { \"Anna\" # trailing\n } }", true},  // comments, positions
      {"kept", "{ color = { 1 2 3 } male_names = { \"Anna\" } }", false},   // the ancestor catalog defines it
      {"taken", "{ color = { 1 2 3 } male_names = { \"Anna\" } }", false},  // a mapping's target
      {"fresh", "{ color = { 1 2 3 } male_names = { Anna } }", false},      // identifier against string
      {"fresh", "{ color = { 1 2 3 } male_names = { \"Anna\" } extra = 1 }", false},
      {"fresh", "{ color = { 1 2 3 } }", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_rename_candidate(ancestors, mappings, ancestor, c.name, Record{block(c.definition)}), c.candidate)
        << c.name << " " << c.definition;
}

}  // namespace
}  // namespace kelm::game::eu4::cultures
