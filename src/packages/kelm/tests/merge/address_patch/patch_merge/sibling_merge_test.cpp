/*
 * Drives `merge_sibling_patches` as a whole and checks the merged text, the conflicts and the
 * counters together. Some cases start from scripts that are diffed and applied again, others from
 * hand-built patch sets where the exact patch kinds matter. The script cases run twice, with the
 * sets in given and reversed order, because precedence and not list position must decide the
 * result. The last two tests pass a handler to the merge to see how many conflicts it is shown, in
 * which order, and what its answer does.
 */
#include "kelm/merge/address_patch/patch_merge/sibling_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "merge/address_patch/patch_merge/sibling_fixture.h"

namespace kelm::merge::address_patch::patch_merge::sibling_merge_test {
namespace {

using namespace patch;
using game::eu4::content::DivergentBlockPolicy;
using game::eu4::content::MergePolicies;
using game::eu4::content::ScalarMergePolicy;
using testing::ModScript;
using testing::parse_statement;
using testing::parse_value;

MergePolicies scalar_policy(ScalarMergePolicy scalar) {
  MergePolicies p;
  p.scalar = scalar;
  return p;
}
// Gives one key its own policy; blocks under other keys fall to `otherwise`, which recurses unless
// the caller says differently.
MergePolicies block_rule(std::string_view key, DivergentBlockPolicy policy,
                         DivergentBlockPolicy otherwise = DivergentBlockPolicy::Recurse) {
  MergePolicies p;
  p.divergent_block = otherwise;
  p.divergent_block_rules = {{key, policy}};
  return p;
}

struct EndToEnd {
  const char* name;
  std::string base;
  std::vector<ModScript> mods;
  MergePolicies policies;
  // The base after the resolved patches are applied. A conflicted address keeps its base value, so
  // two clashing renames of `x` leave `x = { v = 1 w = 2 }` as it was.
  std::string merged;
  // Conflict lines as `outcome_line` writes them, in the order the merge reports them; empty when
  // everything was settled.
  std::vector<std::string> unresolved;
  // patches, single_writer, identical, policy_resolved, conflicts, edit_over_remove, handler_resolved
  std::vector<std::uint64_t> counters;
};

SiblingMergeOutcome merge(const EndToEnd& c, bool reversed) {
  auto sets = testing::mod_sets(c.mods, c.base, c.policies);
  // Just the list order changes; each set keeps its own precedence, which is what the merge has to
  // go by.
  if (reversed) std::ranges::reverse(sets);
  auto outcome = merge_sibling_patches(std::move(sets), c.policies);
  // An `ASSERT_` macro cannot be used in a function that returns a value. A failed merge is
  // recorded here and an empty outcome returned, so the remaining cases still run.
  EXPECT_TRUE(outcome.has_value()) << c.name;
  return outcome ? std::move(*outcome) : SiblingMergeOutcome{};
}

TEST(SiblingMergeTest, ScriptsMergedAndApplied) {
  const char* event = "{ id = 1 trigger = { has_x = yes } option = { name = a.1 effect = { add = 1 } } }";
  // Used under the same pair of keys as `event`, `a_events` and `a_events_fix`, but with another
  // id, other fields and another option name. The keys alone must therefore not make two
  // insertions near-duplicates; the bodies count as well.
  const char* other_event = "{ id = 2 mean_time = 10 immediate = { set_flag = b } option = { name = b.2 } }";
  // In the sum case the base is 1 and the mods write 2 and 3, so the changes +1 and +2 give 1 + 1
  // + 2 = 4. In the GUI case `m2` is listed first but has precedence 2, so `m1` is the first
  // writer: `x` takes its 5, while `spriteType` takes C from `m2`.
  const EndToEnd cases[] = {
      {"disjoint edits", "a = 1 b = 1", {{"m1", 1, "a = 2 b = 1"}, {"m2", 2, "a = 1 b = 2"}}, {}, "a = 2 b = 2", {},
       {2, 2, 0, 0, 0, 0, 0}},
      {"an agreed rename carries a third mod's edit of the old key", "x = { v = 1 w = 2 }",
       {{"m1", 1, "y = { v = 1 w = 2 }"}, {"m2", 2, "y = { v = 1 w = 2 }"}, {"m3", 3, "x = { v = 5 w = 2 }"}}, {},
       "y = { v = 5 w = 2 }", {}, {3, 1, 1, 0, 0, 0, 0}},
      {"conflicting renames", "x = { v = 1 w = 2 }", {{"m1", 1, "y = { v = 1 w = 2 }"}, {"m2", 2, "z = { v = 1 w = 2 }"}},
       {}, "x = { v = 1 w = 2 }", {"conflict __rename__::x: conflicting renames for same key: y vs z"},
       {2, 0, 0, 0, 1, 0, 0}},
      {"a sum of the changes", "k = 1", {{"m1", 1, "k = 2"}, {"m2", 2, "k = 3"}}, scalar_policy(ScalarMergePolicy::Sum), "k = 4", {},
       {2, 0, 0, 1, 0, 0, 0}},
      {"GUI coordinates keep the first writer, sprites the last", "x = 1 spriteType = A",
       {{"m2", 2, "x = 7 spriteType = C"}, {"m1", 1, "x = 5 spriteType = B"}}, scalar_policy(ScalarMergePolicy::GuiWidget),
       "x = 5 spriteType = C", {}, {4, 0, 0, 2, 0, 0, 0}},
      {"a recursive block merge", "k = { a = 1 }", {{"m1", 1, "k = { b = 2 }"}, {"m2", 2, "k = { c = 3 }"}}, {},
       "k = { b = 2 c = 3 }", {}, {6, 2, 1, 1, 0, 0, 0}},
      {"a recursive block merge with a sub-conflict", "k = { a = 1 }",
       {{"m1", 1, "k = { a = 2 b = 2 }"}, {"m2", 2, "k = { a = 3 c = 3 }"}}, {}, "k = { a = 1 }",
       {"conflict k: deep merge of replaced block has 1 unresolved sub-conflict(s): a: sibling mods set the same scalar "
        "to divergent values: `2` from `m1`, `3` from `m2`"},
       {6, 2, 0, 0, 2, 0, 0}},
      {"two trigger blocks joined", "trigger = { a = yes }",
       {{"m1", 1, "trigger = { b = yes }"}, {"m2", 2, "trigger = { c = yes }"}},
       block_rule("trigger", DivergentBlockPolicy::BooleanOr), "trigger = { OR = { b = yes c = yes } }", {},
       {2, 0, 0, 1, 0, 0, 0}},
      {"a named-container union", "k = { m = { name = a } }",
       {{"m1", 1, "k = { m = { name = a } m = { name = b } }"}, {"m2", 2, "k = { m = { name = a } m = { name = c } }"}},
       block_rule("k", DivergentBlockPolicy::LastWriter),
       "k = { m = { name = a } m = { name = b } m = { name = c } }", {}, {2, 0, 0, 1, 0, 0, 0}},
      {"an emptied block beside another version", "k = { a = 1 }", {{"m1", 1, "k = { }"}, {"m2", 2, "k = { b = 2 }"}},
       {}, "k = { a = 1 }", {"conflict k: multiple mods replace the same block with different content"},
       {2, 0, 0, 0, 1, 0, 0}},
      {"near-duplicate insertions", "",
       {{"m2", 2, std::string("a_events_fix = ") + event}, {"m1", 1, std::string("a_events = ") + event}}, {}, "",
       {"conflict a_events: sibling mods inserted near-duplicate definitions: `a_events` from `m1`, `a_events_fix` "
        "from `m2`"},
       {2, 0, 0, 0, 1, 0, 0}},
      {"unrelated insertions stay", "",
       {{"m1", 1, std::string("a_events = ") + event}, {"m2", 2, std::string("a_events_fix = ") + other_event}}, {},
       std::string("a_events = ") + testing::one_line({parse_statement(std::string("x = ") + event)}).substr(4) +
           " a_events_fix = " + testing::one_line({parse_statement(std::string("x = ") + other_event)}).substr(4),
       {}, {2, 2, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const SiblingMergeOutcome outcome = merge(c, false);
    // For the agreed rename this also shows that edits follow the new name: `m3` changes `v` under
    // `x`, and the 5 must end up under `y`.
    EXPECT_EQ(testing::merged_text(c.base, outcome, c.policies), c.merged) << c.name;
    EXPECT_EQ(testing::unresolved_lines(outcome), c.unresolved) << c.name;
    // Recursive merges add their inner counts to the outer ones. For `k = { a = 1 }` against `{ b
    // = 2 }` and `{ c = 3 }` there are two outer patches and four inner ones, two removals of `a`
    // and two insertions, hence 6. The insertions are the 2 single writers, the agreed removal is
    // the 1 identical, and the block itself is the 1 resolved by policy. In the sub-conflict case
    // both `a` inside and `k` outside count, which gives 2 conflicts.
    EXPECT_EQ(testing::counters(outcome.stats), c.counters) << c.name;

    const SiblingMergeOutcome reversed = merge(c, true);
    // Comparing the lines as lists also fixes the order of the resolved patches, not just which
    // ones survive.
    EXPECT_EQ(testing::resolved_lines(reversed), testing::resolved_lines(outcome)) << c.name;
    EXPECT_EQ(reversed.unresolved, outcome.unresolved) << c.name;
    EXPECT_EQ(reversed.stats, outcome.stats) << c.name;
  }
}

// Covers the rewrites that act on whole patch sets before patches are compared address by address.
// The sets are built by hand so that each row fixes exactly which patch kinds reach the merge.
TEST(SiblingMergeTest, RulesBeforeGrouping) {
  MergePolicies child_field;
  child_field.nested_merge_key_source = game::eu4::content::key_source::ChildFieldValue{"name", {}};
  MergePolicies edit_wins;
  edit_wins.edit_wins_over_remove = true;
  const auto drop = [](const char* mod, std::uint64_t precedence) {
    return SiblingPatchSet{mod, precedence, {RemoveListItem{{"l"}, "k", parse_value("v"), {}}}};
  };
  struct Case {
    const char* name;
    // A set with no patches still counts as a mod. The row where one of three removes an item
    // needs the empty sets of `b` and `c` to make the removal a minority.
    std::vector<SiblingPatchSet> sets;
    MergePolicies policies;
    std::vector<std::string> resolved;
    // The two ways to lose a removal count differently. One without full agreement is gone before
    // counting, so that row has 0 patches. One that yields to an edit is still counted: 2 patches,
    // 1 single writer and 1 under `edit_over_remove`.
    std::vector<std::uint64_t> counters;
  };
  const Case cases[] = {
      {"an insertion where another mod appends becomes an append",
       {{"a", 1, {InsertNode{{}, "k", parse_statement("k = { x }")}}},
        {"b", 2, {AppendListItem{{}, "k", parse_value("y"), {}}}}},
       {}, {"append k { x } #0 0:0", "append k y #0 0:0"}, {2, 2, 0, 0, 0, 0, 0}},
      {"an item removed by one of three stays", {drop("a", 1), {"b", 2, {}}, {"c", 3, {}}}, child_field, {},
       {0, 0, 0, 0, 0, 0, 0}},
      {"an item removed by all three goes", {drop("a", 1), drop("b", 2), drop("c", 3)}, child_field,
       {"drop l/k v #0 @0"}, {3, 0, 1, 0, 0, 0, 0}},
      {"a removal yields to another mod's edit inside",
       {{"a", 1, {RemoveNode{{}, "x", parse_statement("x = { y = 1 }")}}},
        {"b", 2, {SetValue{{"x"}, "y", parse_value("1"), parse_value("2")}}}},
       edit_wins, {"set x/y 1 -> 2"}, {2, 1, 0, 0, 0, 1, 0}},
      {"but not to its own",
       {{"a", 1, {RemoveNode{{}, "x", parse_statement("x = { y = 1 }")},
                  SetValue{{"x"}, "y", parse_value("1"), parse_value("2")}}}},
       edit_wins, {"remove x", "set x/y 1 -> 2"}, {2, 2, 0, 0, 0, 0, 0}},
      {"sets are taken by position whatever their order",
       {{"b", 2, {SetValue{{}, "q", parse_value("1"), parse_value("2")}}},
        {"a", 1, {SetValue{{}, "p", parse_value("1"), parse_value("2")}}}},
       {}, {"set p 1 -> 2", "set q 1 -> 2"}, {2, 2, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto outcome = merge_sibling_patches(c.sets, c.policies);
    // Stops the whole test, since the lines below dereference the outcome.
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(testing::resolved_lines(*outcome), c.resolved) << c.name;
    EXPECT_EQ(testing::counters(outcome->stats), c.counters) << c.name;
  }
}

TEST(SiblingMergeTest, ConflictsInEmissionOrder) {
  // The kind clash at k is met first but reported after the resolution conflicts.
  const MergePolicies policies = block_rule("k", DivergentBlockPolicy::Union);
  // Both mods touch `k`, `b` and `c`. At `b` and `c` they set different values, while at `k` one
  // sets and the other removes, a clash that the block rule for `k` does not settle.
  const std::vector<SiblingPatchSet> sets = {
      {"a", 1,
       {SetValue{{}, "k", parse_value("1"), parse_value("2")}, SetValue{{}, "b", parse_value("1"), parse_value("2")},
        SetValue{{}, "c", parse_value("1"), parse_value("2")}}},
      {"b", 2,
       {RemoveNode{{}, "k", parse_statement("k = 1")}, SetValue{{}, "b", parse_value("1"), parse_value("3")},
        SetValue{{}, "c", parse_value("1"), parse_value("3")}}},
  };
  const auto outcome = merge_sibling_patches(sets, policies);
  ASSERT_TRUE(outcome.has_value());
  std::vector<std::string> keys;
  for (const auto& u : outcome->unresolved) keys.push_back(u.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "c", "k"}));
  // The kinds are named with `RemoveNode` first, although the set comes from mod `a`, which has
  // the lower precedence.
  EXPECT_EQ(outcome->unresolved.back().message,
            "sibling mods produced incompatible patch kinds at the same key: RemoveNode, SetValue");
  EXPECT_TRUE(outcome->resolved.empty());
  EXPECT_EQ(outcome->stats.conflicts, 3u);

  // Having no answers, it defers each conflict; what matters here is the positions it is given.
  testing::ScriptedHandler handler({});
  ASSERT_TRUE(merge_sibling_patches(sets, policies, {&handler, "f.txt"}).has_value());
  // Positions start at 1 and the total is known from the first question on, so the kind clash must
  // already be counted when `b` is shown.
  EXPECT_EQ(handler.positions, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(SiblingMergeTest, NearDuplicateSettledByTheHandler) {
  const char* event = "{ id = 1 trigger = { has_x = yes } option = { name = a.1 effect = { add = 1 } } }";
  const std::vector<ModScript> mods = {{"m1", 1, std::string("a_events = ") + event},
                                       {"m2", 2, std::string("a_events_fix = ") + event},
                                       {"m3", 3, std::string("a_events_fix2 = ") + event}};
  const MergePolicies policies;
  // Candidates are counted from 0, so 1 picks the second, `a_events_fix` from `m2`. One answer is
  // enough because a single question is expected.
  testing::ScriptedHandler handler({testing::cv::PreferCandidate{1, {}}});
  const auto outcome = merge_sibling_patches(testing::mod_sets(mods, "", policies), policies, {&handler, "f.txt"});
  ASSERT_TRUE(outcome.has_value());
  ASSERT_EQ(handler.views.size(), 1u);  // the pairs share a set: one group
  EXPECT_EQ(handler.views.front().candidates.size(), 3u);
  // Choosing one candidate discards the other two insertions. `substr(4)` cuts off the `x = ` that
  // was added so the block could be parsed as a statement.
  EXPECT_EQ(testing::merged_text("", *outcome, policies),
            "a_events_fix = " + testing::one_line({parse_statement(std::string("x = ") + event)}).substr(4));
  // A conflict settled by the handler stays in the conflict count and is counted again under
  // `handler_resolved`.
  EXPECT_EQ(outcome->stats.conflicts, 1u);
  EXPECT_EQ(outcome->stats.handler_resolved, 1u);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge::sibling_merge_test
