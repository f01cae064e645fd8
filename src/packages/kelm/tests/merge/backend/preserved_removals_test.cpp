/*
 * Runs preserved_removal_records over small script texts and checks two results: the records it
 * returns and the merged statements it leaves behind. The base game's text, one text for each of
 * the mods a and b, and a merged text are parsed, and the mods are handed over with a precedence.
 * The merged statements go in as the call's working copy, so they are read again only after it
 * returns. The family's one-sided removal policy decides which kept removals are reported and how
 * the reason is worded.
 */
#include "kelm/merge/backend/preserved_removals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::content::OneSidedRemovalPolicy;
using ::kelm::merge::address_patch::testing::one_line;
using game::eu4::script::parser::AstFile;

// Gives each text the same path under common/kelm_test and keeps only the first part of the
// parser's result. The rest is dropped here, so the texts in the rows have to be well formed.
AstFile parse(std::string_view text) {
  return game::eu4::script::parser::parse_clausewitz_content("common/kelm_test/00.txt", text).first;
}

// "path: reason | definition/line address | mod" per record.
std::vector<std::string> shown(const std::vector<model::merge::MergeReportConflictResolution>& records) {
  // Flattens each record to one string, so a whole row can be compared at once and a mismatch
  // prints readably.
  std::vector<std::string> out;
  for (const auto& r : records) {
    // Only the first leaf and its first contributor are shown; at(0) throws when either list is
    // empty, which fails the test instead of reading past the end. The slash is left out when
    // address_path is empty: a whole definition shows as "dock", a nested line as
    // "fort/modifier/defense".
    const auto& leaf = r.leaf_conflicts.at(0);
    out.push_back(r.reason + " | " + (leaf.address_path.empty() ? "" : leaf.address_path + "/") + leaf.address_key +
                  " | " + leaf.contributors.at(0).mod_id + "@" + leaf.contributors.at(0).mod_version);
  }
  return out;
}

TEST(PreservedRemovals, EveryRemovalTheMergeKeptIsListed) {
  struct Case {
    const char* label;
    OneSidedRemovalPolicy policy;
    const char* a;       // precedence 1
    const char* b;       // precedence 2
    const char* merged;
    // Compared as a vector, so order counts: in the first row the record for the missing dock
    // comes before the one for the line missing from fort, although fort is written first.
    std::vector<std::string> expected;
    const char* written;  // the merged statements afterwards
  };
  // Both definitions matter: a mod text of only "fort = { cost = 100 }" removes two things at
  // once, the modifier block inside fort and the whole of dock.
  constexpr const char* kBase = "fort = { cost = 100 modifier = { defense = 1 } }\ndock = { cost = 50 }\n";
  constexpr const char* kFamily = "common/kelm_test";
  // A changed value counts as a removal plus an addition: where a turns cost = 100 into cost = 200
  // and the merge holds both, cost = 100 is listed as kept. The base's defense = 1, which b turned
  // into 2, is gone from that merged text and so gives no record. Values are compared by meaning,
  // not spelling: a's defense = 1.00 still holds the base's defense = 1.
  const std::vector<Case> cases = {
      {"a deleted definition and a removed line, both kept", OneSidedRemovalPolicy::PreserveIfParentSurvives,
       "fort = { cost = 100 }\n", "fort = { cost = 120 modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 120 modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       {std::string("kept the definition dock, which a removed: ") + kFamily + " keeps one-sided removals | dock | a@1.0",
        std::string("kept modifier/defense = 1 in fort, which a removed: ") + kFamily +
            " keeps one-sided removals | fort/modifier/defense | a@1.0"},
       "fort = { cost = 120 modifier = { defense = 1 } } dock = { cost = 50 }"},
      // The other mod holds the base game's copy: nothing is one-sided, the changing mod's copy is
      // what the game loads.
      {"a definition one mod alone changed is that mod's", OneSidedRemovalPolicy::PreserveIfParentSurvives,
       "fort = { cost = 100 }\ndock = { cost = 50 }\n", kBase, kBase, {},
       "fort = { cost = 100 } dock = { cost = 50 }"},
      {"removals the merge carried through", OneSidedRemovalPolicy::PreserveIfParentSurvives,
       "fort = { cost = 100 }\n", kBase, "fort = { cost = 100 }\n", {}, "fort = { cost = 100 }"},
      {"a line another mod added again is no kept removal", OneSidedRemovalPolicy::PreserveBooleanAlternatives,
       "fort = { modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 100 cost = 100 modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 100 cost = 100 modifier = { defense = 1 } }\ndock = { cost = 50 }\n", {},
       "fort = { cost = 100 cost = 100 modifier = { defense = 1 } } dock = { cost = 50 }"},
      {"a changed value, the old one kept", OneSidedRemovalPolicy::PreserveAdditiveStructure,
       "fort = { cost = 200 modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 100 modifier = { defense = 2 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 100 cost = 200 modifier = { defense = 2 } }\ndock = { cost = 50 }\n",
       {std::string("kept cost = 100 in fort, which a removed: ") + kFamily +
        " keeps one-sided removals | fort/cost | a@1.0"},
       "fort = { cost = 100 cost = 200 modifier = { defense = 2 } } dock = { cost = 50 }"},
      // A family that removes carries no change over, yet a line the merge brought back is listed; a
      // whole definition one mod lacks is a conflict of its own there.
      {"a family that removes lists what came back", OneSidedRemovalPolicy::Remove,
       "fort = { cost = 100 }\n", "fort = { cost = 120 modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 120 modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       {"kept modifier/defense = 1 in fort, which a removed: another mod's change there brought it back | "
        "fort/modifier/defense | a@1.0"},
       "fort = { cost = 120 modifier = { defense = 1 } } dock = { cost = 50 }"},
      {"a value written again in another form is no removal", OneSidedRemovalPolicy::Remove,
       "fort = { cost = 100 modifier = { defense = 1.00 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 120 modifier = { defense = 1 } }\ndock = { cost = 50 }\n",
       "fort = { cost = 120 modifier = { defense = 1 } }\ndock = { cost = 50 }\n", {},
       "fort = { cost = 120 modifier = { defense = 1 } } dock = { cost = 50 }"},
      {"a family that removes, the removal carried through", OneSidedRemovalPolicy::Remove, "fort = { cost = 100 }\n",
       kBase, "fort = { cost = 100 }\n", {}, "fort = { cost = 100 }"},
  };
  // Source of the "@1.0" in the expected strings. The two versions differ, so a record naming b as
  // the remover would not match.
  const ModVersions versions = {{"a", "1.0"}, {"b", "2.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto family = game::eu4::content::ContentFamilyDescriptor::prefix(kFamily, kFamily);
    // Has to be set before the call, since the same kept line is explained differently by policy:
    // modifier/defense = 1 is put down to the family under PreserveIfParentSurvives, but to
    // another mod's change under Remove.
    family.merge_policies.one_sided_removal = c.policy;
    const AstFile base = parse(kBase), a = parse(c.a), b = parse(c.b);
    // Not const, unlike the inputs beside it, because the call may rewrite it. In the second row
    // it starts as the base text and ends with fort reduced to a's "fort = { cost = 100 }", with
    // dock untouched.
    AstFile merged = parse(c.merged);
    const std::vector<RemovingSource> mods = {{"a", 1, a.statements}, {"b", 2, b.statements}};
    EXPECT_EQ(shown(preserved_removal_records(family, base.statements, mods, merged.statements, versions)), c.expected);
    // Must follow the call above, as it checks the statements the call left. Rows with no expected
    // records still check here that nothing else in the merged text moved.
    EXPECT_EQ(one_line(merged.statements), c.written);
  }
}

// A definition that stands as the playset loads it is a conflict, listed as one: no removal of it
// is said to be kept.
TEST(PreservedRemovals, ADefinitionAtThePlaysetsVersionIsNotListed) {
  const AstFile base = parse("fort = { cost = 100 modifier = { defense = 1 } }\n");
  // The mods differ from the base in different places: a drops the modifier block and b raises
  // cost to 120. That makes a's removal one-sided within a definition both mods changed.
  const AstFile a = parse("fort = { cost = 100 }\n"), b = parse("fort = { cost = 120 modifier = { defense = 1 } }\n");
  AstFile merged = parse("fort = { cost = 120 modifier = { defense = 1 } }\n");
  const std::vector<RemovingSource> mods = {{"a", 1, a.statements}, {"b", 2, b.statements}};
  // The policy stays at the descriptor's default here; the second call below shows that a kept
  // removal is still reported under it.
  auto family = game::eu4::content::ContentFamilyDescriptor::prefix("common/kelm_test", "common/kelm_test");
  EXPECT_EQ(preserved_removal_records(family, base.statements, mods, merged.statements, {}, {"fort"}).size(), 0u);
  // The same input without the name in the last argument gives one record, which proves that the
  // zero above comes from listing fort there and not from the texts.
  EXPECT_EQ(preserved_removal_records(family, base.statements, mods, merged.statements, {}, {}).size(), 1u);
}

}  // namespace
}  // namespace kelm::merge::backend
