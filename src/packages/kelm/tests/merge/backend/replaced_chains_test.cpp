/*
 * Checks when replaced_chain_records reports an `if`/`else` chain that one mod edited and another
 * replaced. Each row wraps condition texts for the base game, mods a and b and the merge in the
 * same decision, parses them, and passes the merged statements with lookups for each mod's file
 * and precedence. Rows expecting no record stop there; the others go on to check the address, the
 * contributors and the full reason text.
 */
#include "kelm/merge/backend/replaced_chains.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge/backend/parsed_file_fixture.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;

constexpr const char* kDecisionsPath = "decisions/kelm_test.txt";

std::unique_ptr<ParsedScriptFile> decisions_file(std::string id, std::string_view text) {
  return testing::parsed_file(std::move(id), kDecisionsPath, text);
}

// Adds is_at_war = no to every version, so all sides share one unchanged condition beside the
// chain. The block name becomes the last step of the address, as in country_decisions/d/allow.
std::string decision(std::string_view block, std::string_view conditions) {
  return "country_decisions = { d = { " + std::string(block) + " = { " + std::string(conditions) +
         " is_at_war = no } } }\n";
}

constexpr const char* kChain = "if = { limit = { h = yes } OR = { tag = A h = yes } } else = { OR = { tag = A } }";
// Differs from kChain by one tag = C in each branch, which the reason reports as `if/OR/tag = C`
// and `else/OR/tag = C`.
constexpr const char* kEdited =
    "if = { limit = { h = yes } OR = { tag = A tag = C h = yes } } else = { OR = { tag = A tag = C } }";
constexpr const char* kReplaced = "OR = { tag = A }";

// A chain that one mod edited and another replaced is listed where the merged file no longer
// holds it; a chain the merge kept, one nobody edited, and one among effects are not.
TEST(ReplacedChains, ListsAnEditedChainAnotherModReplaced) {
  struct Case {
    const char* label;
    std::string_view block;
    const char* a;
    const char* b;
    const char* merged;
    bool listed;
  };
  // The first and last rows hold the same texts and differ only in the block name, so the block
  // alone decides that a chain among effects is not listed.
  const std::vector<Case> cases = {
      {"edited and replaced, cases merged into the replacement", "allow", kEdited, kReplaced, "OR = { tag = A tag = C }",
       true},
      {"edited and replaced, the chain kept", "allow", kEdited, kReplaced, kEdited, false},
      {"replaced, nobody edited it", "allow", kChain, kReplaced, kReplaced, false},
      {"both replaced it", "allow", "OR = { tag = C }", kReplaced, "OR = { tag = A tag = C }", false},
      {"a chain among effects", "effect", kEdited, kReplaced, "OR = { tag = A tag = C }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto base = decisions_file("__game__eu4", decision(c.block, kChain));
    // std::less<> lets find take the string_view that the lookup receives without building a
    // string.
    std::map<std::string, std::unique_ptr<ParsedScriptFile>, std::less<>> files;
    files.emplace("a", decisions_file("a", decision(c.block, c.a)));
    files.emplace("b", decisions_file("b", decision(c.block, c.b)));
    const auto merged = decisions_file("merged", decision(c.block, c.merged));
    const std::vector<std::string> mods = {"a", "b"};
    // The lookup returns plain pointers into files, which keeps ownership, and it dereferences
    // find unchecked, so it may be asked only for names in mods.
    const auto records = replaced_chain_records(
        merged->ast.statements, base.get(), mods, [&](std::string_view mod) { return files.find(mod)->second.get(); },
        [](std::string_view mod) { return mod == "a" ? 1u : 2u; }, ModVersions{{"a", "1.0"}}, kDecisionsPath);
    if (!c.listed) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    // Stops the test before records[0] is read from an empty result.
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].leaf_conflicts.size(), 1u);
    const auto& leaf = records[0].leaf_conflicts[0];
    EXPECT_EQ(leaf.address_path + "/" + leaf.address_key, "country_decisions/d/allow/if");
    EXPECT_TRUE(leaf.conflict_id.empty());
    ASSERT_EQ(leaf.contributors.size(), 2u);
    EXPECT_EQ(leaf.contributors[0].mod_id, "a");
    EXPECT_EQ(leaf.contributors[1].mod_id, "b");
    // The base chain is cut short with "...". Against it b drops four conditions: h = yes in the
    // limit, tag = A and h = yes under `if`, and tag = A under `else`. Three are named and the
    // fourth becomes "(and 1 more)".
    EXPECT_EQ(records[0].reason,
              "removed the `if` chain at country_decisions/d/allow, which a edited, as b did: what a changed inside "
              "it is kept only where it fits the conditions written in its place [base game if = { limit = { h = yes } "
              "OR = { tag = A h = yes } } else = { OR = { tag = A...; a adds `if/OR/tag = C`, `else/OR/tag = C`; b adds "
              "`OR/tag = A` and drops `if/limit/h = yes`, `if/OR/tag = A`, `if/OR/h = yes` (and 1 more)]");
  }
}

}  // namespace
}  // namespace kelm::merge::backend
