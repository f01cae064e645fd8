/*
 * Checks the table that says which engine database class loads which files. A game version text
 * selects an embedded rule file, and a game path is then looked up in it by directory and file
 * glob. Small rule files written inline cover overlaps, duplicate keys and malformed input that
 * the embedded table does not show. The last test has several threads ask for the embedded rules
 * at once and compares the pointers they get.
 */
#include "kelm/game/eu4/content/engine_load_rules.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/game_path.h"

namespace kelm::game::eu4::content {
namespace {

using kelm::testing::gp;

// The class found, "none", or "error: {text}".
std::string outcome(const std::expected<std::optional<std::string_view>, std::string>& r) {
  // The two failure-like results differ: an unexpected value means the rules contradict each
  // other, while an empty optional means that no class covers the path.
  if (!r) return "error: " + r.error();
  return r->has_value() ? std::string(**r) : "none";
}

// Surrounding whitespace, including Unicode spaces, and one leading v or V are removed before the
// comparison. What remains has to be exactly 1.37.5, so vv1.37.5 still has a v left over and
// fails, as does a space inside the number.
TEST(EngineLoadRules, VersionTexts) {
  const struct {
    const char* version;
    bool accepted;
  } cases[] = {
      {"1.37.5", true},
      {"  1.37.5 ", true},
      {"\t1.37.5\t", true},
      {"\xC2\xA0" "1.37.5\xE3\x80\x80", true},  // no-break space, ideographic space
      {"\n1.37.5\r\n", true},
      {"v1.37.5", true},
      {"V1.37.5", true},
      {" v1.37.5 ", true},
      {"1.37", false},
      {"1.37.5.0", false},
      {"1.37.05", false},
      {"01.37.5", false},
      {"1.37.", false},
      {"vv1.37.5", false},
      {"1.37.4", false},
      {"", false},
      {"1. 37.5", false},
      {"1.37.5a", false},
      {"1..5", false},
      {"\xEF\xBC\x91.37.5", false},  // fullwidth digit one is no ASCII digit
      {"\x80" "1.37.5", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_rules_for_version(c.version) != nullptr, c.accepted) << '"' << c.version << '"';
  }
  EXPECT_EQ(normalize_game_version(" v1.37.5 "), "1.37.5");
  // Normalizing does not repair numbers: the leading zero stays, and so the text finds no rules.
  EXPECT_EQ(normalize_game_version("1.37.05"), "1.37.05");
  // Equal pointers show that both spellings reach the same loaded table, not two equal copies.
  EXPECT_EQ(load_rules_for_version("1.37.5"), load_rules_for_version("v1.37.5"));
}

TEST(EngineLoadRules, EmbeddedTable) {
  const RuleFile* rules = load_rules_for_version("1.37.5");
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(rules->game_version, "1.37.5");
  EXPECT_EQ(rules->databases.size(), 77u);
  // A class can list several directories, so selections are counted apart from classes: 77 classes
  // hold 81 selections here, two of them under CCountryDataBase.
  std::size_t selections = 0;
  for (const auto& [name, s] : rules->databases) selections += s.size();
  EXPECT_EQ(selections, 81u);
  EXPECT_EQ(rules->databases.begin()->first, "CAIArmyDataBase");
  const auto& country = rules->databases.at("CCountryDataBase");
  ASSERT_EQ(country.size(), 2u);
  EXPECT_EQ(country[0].directory, "common/country_colors");
  EXPECT_EQ(country[1].directory, "common/country_tags");
  EXPECT_EQ(country[0].files.pattern(), "*.txt");
}

TEST(EngineLoadRules, DatabaseForPath) {
  const RuleFile& rules = *load_rules_for_version("1.37.5");
  const struct {
    const char* path;
    std::optional<std::string_view> expected;
  } cases[] = {
      {"common/ideas/00_basic_ideas.txt", "CIdeaDataBase"},
      {"common/country_tags/00_countries.txt", "CCountryDataBase"},
      {"common/country_colors/country_colors.txt", "CCountryDataBase"},
      {"common/prices/00_prices.txt", "CTradeGoodsDataBase"},
      {"interface/state_view/x.txt", "CStateViewDataBase"},
      {"common/ideas/.txt", "CIdeaDataBase"},
      {"common/ideas/readme.md", std::nullopt},
      {"common/ideas/x.TXT", std::nullopt},
      {"common/ideas/sub/x.txt", std::nullopt},
      {"descriptor.mod", std::nullopt},
      {"Common/Ideas/x.txt", std::nullopt},
      {"common/ideas", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(engine_database_for_path(rules, gp(c.path))), c.expected ? std::string(*c.expected) : "none")
        << c.path;
  }
}

TEST(EngineLoadRules, TwoClassesCoveringOnePathIsAnError) {
  const auto rules = read_rule_file(R"({"game_version": "1.37.5", "databases": {
      "CZeta": [{"directory": "common/x", "files": "*.txt"}],
      "CAlpha": [{"directory": "common/y", "files": "*"}, {"directory": "common/x", "files": "a?.txt"}],
      "CMid": [{"directory": "common/x", "files": "[b-c]*.{txt,lua}"}]}})");
  ASSERT_TRUE(rules.has_value()) << rules.error();
  // The message names the classes in alphabetical order although CZeta comes first in the text, so
  // the error does not depend on how the file is arranged.
  EXPECT_EQ(outcome(engine_database_for_path(*rules, gp("common/x/a1.txt"))),
            "error: EU4 1.37.5 loading rules assign common/x/a1.txt to both CAlpha and CZeta");
  EXPECT_EQ(outcome(engine_database_for_path(*rules, gp("common/x/b.lua"))), "CMid");
  EXPECT_EQ(outcome(engine_database_for_path(*rules, gp("common/x/bc.txt"))),
            "error: EU4 1.37.5 loading rules assign common/x/bc.txt to both CMid and CZeta");
  EXPECT_EQ(outcome(engine_database_for_path(*rules, gp("common/x/zz.txt"))), "CZeta");
  EXPECT_EQ(outcome(engine_database_for_path(*rules, gp("common/x/sub/b.txt"))), "none");
}

TEST(EngineLoadRules, ReadingRules) {
  // A class given twice: the later array replaces the earlier; unknown keys are ignored.
  const auto replaced = read_rule_file(R"({"binary_sha256": "x", "game_version": "1", "databases": {
      "C": [{"directory": "a", "files": "*.txt"}], "C": [{"directory": "b", "files": "*.txt", "note": 1}]}})");
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  ASSERT_EQ(replaced->databases.at("C").size(), 1u);
  EXPECT_EQ(replaced->databases.at("C")[0].directory, "b");
  // The glob dialect: "*" does not cross "/", backslash escapes.
  const auto escaped = read_rule_file(R"({"game_version": "1", "databases": {"C": [{"directory": "d", "files": "\\*.txt"}]}})");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_TRUE(escaped->databases.at("C")[0].files.is_match("*.txt"));
  EXPECT_FALSE(escaped->databases.at("C")[0].files.is_match("a.txt"));

  // A repeated field of a rule record is an error, unlike the repeated class name above, which
  // replaces the earlier entry. Wrong types and text after the closing brace are refused as well.
  const struct {
    const char* text;
    const char* error_part;
  } bad[] = {
      {R"({"game_version": "1", "game_version": "1", "databases": {}})", "duplicate field `game_version`"},
      {R"({"game_version": "1", "databases": {}, "databases": {}})", "duplicate field `databases`"},
      {R"({"game_version": "1", "databases": {"C": [{"directory": "a", "directory": "b", "files": "*"}]}})",
       "duplicate field `directory`"},
      {R"({"databases": {}})", "missing field `game_version`"},
      {R"({"game_version": "1"})", "missing field `databases`"},
      {R"({"game_version": "1", "databases": {"C": [{"directory": "a"}]}})", "missing field `files`"},
      {R"({"game_version": "1", "databases": {"C": [{"directory": "a", "files": "[a"}]}})", "error parsing glob"},
      {R"({"game_version": 1, "databases": {}})", "invalid type"},
      {R"({"game_version": "1", "databases": {"C": {}}})", "invalid type"},
      {R"({"game_version": "1", "databases": {}} x)", "parse error"},
  };
  for (const auto& c : bad) {
    const auto r = read_rule_file(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    // A substring is compared so that position details in the parser's message can vary without
    // failing the test.
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

TEST(EngineLoadRules, ConcurrentFirstUseLoadsOnce) {
  std::vector<const RuleFile*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that is already at full size, so the results
  // need no lock; they are read after the joins.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = load_rules_for_version("1.37.5"); });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace kelm::game::eu4::content
