/*
 * Checks the records that warn when a merge has joined the conditions of two mods into
 * alternatives. The merged text in each row is written by hand, so the merge itself is not run:
 * the function judges a given result against the base and both mods. Each row changes only the
 * trigger of one mission. A row either expects no record or one record with a single leaf, both
 * mods as contributors and a phrase in its reason.
 */
#include "kelm/merge/backend/combined_alternatives.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "merge/backend/parsed_file_fixture.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;

// The files share this path, and the content family with its merge policies is chosen by it.
constexpr const char* kMissionsPath = "missions/x_missions.txt";

std::unique_ptr<ParsedScriptFile> missions_file(std::string id, std::string_view text) {
  return testing::parsed_file(std::move(id), kMissionsPath, text);
}

// Wraps a condition in a mission that is otherwise the same each time, so a difference can only
// lie at series/m1/trigger.
std::string mission(std::string_view trigger) {
  return "series = { slot = 1 m1 = { icon = x trigger = { " + std::string(trigger) + " } effect = { add_prestige = 1 } } }\n";
}

// Two mods that replace one trigger differently leave an `OR` of both in the merged mission;
// nothing else is a joined condition.
TEST(CombinedAlternatives, ListsConditionsJoinedAsAlternatives) {
  struct Case {
    const char* label;
    const char* base;
    const char* a;
    const char* b;
    const char* merged;
    std::optional<std::string> address;  // the record's leaf, if any
    // A phrase the reason must contain. Rows that expect the usual wording leave it out.
    const char* said = "as alternatives";
  };
  // An OR that the base or one mod already wrote gives no record, even in another order: { 2 3 }
  // in the result matches a's { 3 2 }. With { 3 4 } the number of alternatives is unchanged, yet
  // neither mod wrote that pair, so it is recorded. Adding 3 and 4 to one OR is recorded for the
  // same reason.
  const std::vector<Case> cases = {
      {"two replacements joined", "owns = 1", "owns = 2", "owns = 3", "OR = { owns = 2 owns = 3 }", "series/m1/trigger"},
      {"one mod's own OR taken as it is", "owns = 1", "OR = { owns = 1 owns = 2 }", "owns = 1",
       "OR = { owns = 1 owns = 2 }", std::nullopt},
      {"the base game's OR kept", "OR = { owns = 1 owns = 2 }", "OR = { owns = 1 owns = 2 }", "owns = 5",
       "OR = { owns = 1 owns = 2 }", std::nullopt},
      {"two mods adding to one OR", "OR = { owns = 1 owns = 2 }", "OR = { owns = 1 owns = 2 owns = 3 }",
       "OR = { owns = 1 owns = 2 owns = 4 }", "OR = { owns = 1 owns = 2 owns = 3 owns = 4 }", "series/m1/trigger"},
      {"conditions added side by side", "owns = 1", "owns = 1 is_at_war = no", "owns = 1 adm = 3",
       "owns = 1 is_at_war = no adm = 3", std::nullopt},
      // No more alternatives than beta's OR, yet a's flag, which guarded the whole trigger, now
      // guards one alternative.
      {"a guard left on one alternative", "owns = 1", "owns = 1 has_country_flag = f", "OR = { owns = 1 owns = 2 }",
       "OR = { AND = { owns = 1 has_country_flag = f } owns = 2 }", "series/m1/trigger",
       "a's `has_country_flag = f` now holds for 1 of the 2 alternatives only"},
      {"each mod changing another alternative", "OR = { owns = 1 owns = 2 }", "OR = { owns = 3 owns = 2 }",
       "OR = { owns = 1 owns = 4 }", "OR = { owns = 3 owns = 4 }", "series/m1/trigger", "that no mod wrote"},
      {"one mod's replacement taken whole", "OR = { owns = 1 owns = 2 }", "OR = { owns = 3 owns = 2 }",
       "OR = { owns = 2 owns = 1 }", "OR = { owns = 2 owns = 3 }", std::nullopt},
  };
  const auto path = model::game_path::GamePath::parse(kMissionsPath);
  ASSERT_TRUE(path);
  const auto* family = game::eu4::content::families::eu4().family_for_path(*path);
  ASSERT_NE(family, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto base = missions_file("__game__eu4", mission(c.base));
    // The map owns the parsed files and must outlive the call below, which gets plain pointers to
    // them. The transparent comparison lets it be searched with a string_view.
    std::map<std::string, std::unique_ptr<ParsedScriptFile>, std::less<>> files;
    files.emplace("a", missions_file("a", mission(c.a)));
    files.emplace("b", missions_file("b", mission(c.b)));
    const auto merged = missions_file("merged", mission(c.merged));
    const std::vector<std::string> mods = {"a", "b"};
    // The lookup uses the found entry without a check, so mods may only name ids present in files.
    // Versions are given for a alone, which is why b is expected as unknown.
    const auto records = combined_alternative_records(
        merged->ast.statements, base.get(), mods, [&](std::string_view mod) { return files.find(mod)->second.get(); },
        [](std::string_view mod) { return mod == "a" ? 1u : 2u; }, ModVersions{{"a", "1.0"}}, kMissionsPath,
        family->merge_policies);
    if (!c.address) {
      EXPECT_TRUE(records.empty());
      // Rows without a record must stop here, as the checks below read the first one.
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].leaf_conflicts.size(), 1u);
    const auto& leaf = records[0].leaf_conflicts[0];
    // The leaf splits its address into the path series/m1 and the key trigger, and the table holds
    // them joined.
    EXPECT_EQ(leaf.address_path + "/" + leaf.address_key, *c.address);
    EXPECT_TRUE(leaf.conflict_id.empty());
    ASSERT_EQ(leaf.contributors.size(), 2u);
    EXPECT_EQ(leaf.contributors[0].mod_id, "a");
    EXPECT_EQ(leaf.contributors[0].mod_version, "1.0");
    EXPECT_EQ(leaf.contributors[1].mod_version, "unknown");
    EXPECT_NE(records[0].reason.find(c.said), std::string::npos) << records[0].reason;
  }
}

}  // namespace
}  // namespace kelm::merge::backend
