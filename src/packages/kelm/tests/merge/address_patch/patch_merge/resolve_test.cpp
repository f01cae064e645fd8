/*
 * Tests how resolve_address_group settles the patches that mods aim at one address. Each case
 * gives contributions and policies, and run compares the outcome, as one line of text, along with
 * the counters. The tables go from scalar policies to mixed kinds and removals, then to insertions
 * and blocks. Where a policy or a merge settles the group, the outcome line starts with its name;
 * a single writer or equal patches give the bare patch, and a conflict gives its message.
 */
#include "kelm/merge/address_patch/patch_merge/resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/address_patch/patch_merge/sibling_fixture.h"

namespace kelm::merge::address_patch::patch_merge::resolve_test {
namespace {

using testing::pc;

using namespace patch;
using game::eu4::content::DivergentBlockPolicy;
using game::eu4::content::MergePolicies;
using game::eu4::content::NamedContainerPolicy;
using game::eu4::content::ScalarMergePolicy;
using testing::parse_statement;
using testing::parse_value;

// The old value is fixed at 1, which the Sum cases rely on: a change is measured against it.
ClausewitzPatch set(const char* key, const char* to) { return SetValue{{}, key, parse_value("1"), parse_value(to)}; }
// The patch key is read from the statement text, so the text and the case's address key should
// name the same key.
ClausewitzPatch remove(const char* text) {
  const auto s = parse_statement(text);
  return RemoveNode{{}, std::string(s.key()), s};
}
ClausewitzPatch insert(const char* text) {
  const auto s = parse_statement(text);
  return InsertNode{{}, std::string(s.key()), s};
}
// The key comes from the old statement, so from should be the block that the mods in a case share.
ClausewitzPatch replace(const char* from, const char* to) {
  const auto s = parse_statement(from);
  return ReplaceBlock{{}, std::string(s.key()), s, parse_statement(to)};
}

MergePolicies with_scalar(ScalarMergePolicy scalar) {
  MergePolicies p;
  p.scalar = scalar;
  return p;
}
MergePolicies with_block(DivergentBlockPolicy block, bool edit_wins = false) {
  MergePolicies p;
  p.divergent_block = block;
  p.edit_wins_over_remove = edit_wins;
  return p;
}

struct Case {
  const char* name;
  std::string key;
  std::vector<PatchContribution> contributions;
  MergePolicies policies;
  std::string outcome;
  // single_writer, identical, policy_resolved, conflicts, edit_over_remove (a block merge adds its
  // nested merge's)
  std::vector<std::uint64_t> counters;
};

void run(const Case& c) {
  SiblingMergeStats stats;
  const auto outcome = resolve_address_group({{}, c.key}, c.contributions, c.policies, stats);
  EXPECT_EQ(testing::outcome_line(outcome), c.outcome) << c.name;
  const auto all = testing::counters(stats);
  // The first and the last counter are left out, which leaves the five in the order given at Case.
  EXPECT_EQ(std::vector<std::uint64_t>(all.begin() + 1, all.end() - 1), c.counters) << c.name;
  // A conflict must hand back the contributions unchanged and in the given order, even when they
  // are not sorted by position.
  if (const auto* conflict = std::get_if<resolution::Conflict>(&outcome)) {
    EXPECT_EQ(conflict->contributions, c.contributions) << c.name;
  }
}

// Without a policy, divergent values clash. A writer's turn is its position number and not its
// place in the list: with a at 2 and b at 1, the first writer is b, so x becomes 20. Coordinate
// and GUI policies look at the key as well, which is why width and orientation stay conflicts
// under them.
TEST(ResolveTest, ScalarPolicies) {
  // Sum adds up the changes from the old value 1: setting 2 and 3 means +1 and +2, so the result
  // is 4. A third mod that also sets 2 adds nothing, or the result would be 5. Setting 0.5 and
  // 0.25 means -0.5 and -0.75, which would take 1 to -0.25, so the sum is refused.
  const Case cases[] = {
      {"one writer", "k", {pc("a", 1, set("k", "2"))}, {}, "set k 1 -> 2", {1, 0, 0, 0, 0}},
      {"equal changes", "k", {pc("a", 1, set("k", "2")), pc("b", 2, set("k", "2"))}, {}, "set k 1 -> 2", {0, 1, 0, 0, 0}},
      {"no policy", "k", {pc("a", 1, set("k", "2")), pc("b", 2, set("k", "{ x }"))},
       {}, "conflict k: sibling mods set the same scalar to divergent values: `2` from `a`, `<block>` from `b`",
       {0, 0, 0, 1, 0}},
      {"maximum", "k", {pc("a", 1, set("k", "3")), pc("b", 2, set("k", "5"))},
       with_scalar(ScalarMergePolicy::Max), "Max: set k 1 -> 5", {0, 0, 1, 0, 0}},
      {"sum", "k", {pc("a", 1, set("k", "2")), pc("b", 2, set("k", "3"))},
       with_scalar(ScalarMergePolicy::Sum), "Sum: set k 1 -> 4", {0, 0, 1, 0, 0}},
      {"a sum counts a change made twice once", "k",
       {pc("a", 1, set("k", "2")), pc("b", 2, set("k", "3")), pc("c", 3, set("k", "2"))},
       with_scalar(ScalarMergePolicy::Sum), "Sum: set k 1 -> 4", {0, 0, 1, 0, 0}},
      {"a sum that would cross zero", "k", {pc("a", 1, set("k", "0.5")), pc("b", 2, set("k", "0.25"))},
       with_scalar(ScalarMergePolicy::Sum),
       "conflict k: numeric merge policy Sum cannot combine the values: not all are numbers, or their changes "
       "would take the value to zero or past it",
       {0, 0, 0, 1, 0}},
      {"a reducer meets a word", "k", {pc("a", 1, set("k", "3")), pc("b", 2, set("k", "yes"))},
       with_scalar(ScalarMergePolicy::Max),
       "conflict k: numeric merge policy Max cannot combine the values: not all are numbers, or their changes "
       "would take the value to zero or past it",
       {0, 0, 0, 1, 0}},
      {"a coordinate's first writer", "x", {pc("a", 2, set("x", "10")), pc("b", 1, set("x", "20"))},
       with_scalar(ScalarMergePolicy::CoordinateFirstWriter), "CoordinateFirstWriter: set x 1 -> 20",
       {0, 0, 1, 0, 0}},
      {"no coordinate", "width", {pc("a", 2, set("width", "10")), pc("b", 1, set("width", "20"))},
       with_scalar(ScalarMergePolicy::CoordinateFirstWriter),
       "conflict width: sibling mods set the same scalar to divergent values: `10` from `a`, `20` from `b`",
       {0, 0, 0, 1, 0}},
      {"a coordinate that is no number", "x", {pc("a", 2, set("x", "10")), pc("b", 1, set("x", "left"))},
       with_scalar(ScalarMergePolicy::CoordinateFirstWriter),
       "conflict x: sibling mods set the same scalar to divergent values: `10` from `a`, `left` from `b`",
       {0, 0, 0, 1, 0}},
      {"a GUI sprite's last writer", "spriteType", {pc("b", 3, set("spriteType", "GFX_b")), pc("a", 1, set("spriteType", "GFX_a"))},
       with_scalar(ScalarMergePolicy::GuiWidget), "GuiReferenceLastWriter: set spriteType 1 -> GFX_b", {0, 0, 1, 0, 0}},
      {"a GUI layout's first writer", "maxWidth", {pc("b", 3, set("maxWidth", "5")), pc("a", 1, set("maxWidth", "7"))},
       with_scalar(ScalarMergePolicy::GuiWidget), "GuiLayoutFirstWriter: set maxWidth 1 -> 7", {0, 0, 1, 0, 0}},
      {"another GUI key", "orientation", {pc("a", 1, set("orientation", "LEFT")), pc("b", 2, set("orientation", "RIGHT"))},
       with_scalar(ScalarMergePolicy::GuiWidget),
       "conflict orientation: sibling mods set the same scalar to divergent values: `LEFT` from `a`, `RIGHT` from `b`",
       {0, 0, 0, 1, 0}},
      {"last writer on a tie takes the later", "k", {pc("a", 1, set("k", "2")), pc("a", 1, set("k", "3"))},
       with_scalar(ScalarMergePolicy::LastWriter), "LastWriter: set k 1 -> 3", {0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) run(c);
}

// Equal position numbers fall back to list order, the first writer taking the earlier entry and
// the last writer the later one.
TEST(ResolveTest, FirstWriterOnATieTakesTheEarlier) {
  const std::vector<PatchContribution> contributions = {pc("a", 1, set("x", "2")), pc("a", 1, set("x", "3"))};
  EXPECT_EQ(first_writer_patch(contributions, "P").patch, contributions[0].patch);
  EXPECT_EQ(last_writer_patch(contributions, "P").patch, contributions[1].patch);
  // Contributors are listed per contribution, so a mod with two of them appears twice.
  EXPECT_EQ(last_writer_patch(contributions, "P").contributors, (std::vector<std::string>{"a", "a"}));
}

// A removal that meets an edit can clash with it, lose to it when edit_wins_over_remove is set, or
// be combined with a replacement by a recursive merge. Under Recurse, a pair that cannot be merged
// still ends with the edit if that rule is set.
TEST(ResolveTest, MixedKindsAndRemovals) {
  MergePolicies rule;
  rule.divergent_block = DivergentBlockPolicy::LastWriter;
  rule.divergent_block_rules = {{"k", DivergentBlockPolicy::Union}};
  // In the recursive case one mod removes the block with x = 1 and the other adds y = 2 to it, so
  // x goes and y stays. The 2 in front of its counters comes from the nested merge, where x and y
  // have one writer each. With x changed to 2 instead, both mods touch x, and the edit rule has to
  // decide. Three kinds at once are a conflict even with that rule on.
  const Case cases[] = {
      {"an edit beats a removal", "k", {pc("a", 1, remove("k = 1")), pc("b", 2, set("k", "2"))},
       with_block(DivergentBlockPolicy::LastWriter, true), "set k 1 -> 2", {0, 0, 0, 0, 1}},
      {"without the rule the kinds clash", "k", {pc("a", 1, remove("k = 1")), pc("b", 2, set("k", "2"))},
       with_block(DivergentBlockPolicy::LastWriter), "conflict k: mixed patch kinds at same address: RemoveNode, SetValue",
       {0, 0, 0, 1, 0}},
      {"an unmergeable removal and replacement fall back to dropping the removal", "k",
       {pc("a", 1, remove("k = { x = 1 }")), pc("b", 2, replace("k = { x = 1 }", "k = { x = 2 }"))},
       with_block(DivergentBlockPolicy::Recurse, true), "replace k: k = { x = 1 } -> k = { x = 2 }", {0, 0, 0, 0, 1}},
      {"equal replacements left after the removal", "k",
       {pc("a", 1, remove("k = { x = 1 }")), pc("b", 2, replace("k = { x = 1 }", "k = { x = 2 }")),
        pc("c", 3, replace("k = { x = 1 }", "k = { x = 2 }"))},
       with_block(DivergentBlockPolicy::LastWriter, true),
       "semantic_equivalence: replace k: k = { x = 1 } -> k = { x = 2 }", {0, 0, 1, 0, 1}},
      {"a removal beside an added statement merges recursively", "k",
       {pc("a", 1, remove("k = { x = 1 }")), pc("b", 2, replace("k = { x = 1 }", "k = { x = 1 y = 2 }"))},
       with_block(DivergentBlockPolicy::Recurse),
       "recursive_remove_replace_merge: replace k: k = { x = 1 } -> k = { y = 2 }", {2, 0, 1, 0, 0}},
      {"three kinds", "k", {pc("a", 1, remove("k = 1")), pc("b", 2, set("k", "2")), pc("c", 3, insert("k = 3"))},
       with_block(DivergentBlockPolicy::LastWriter, true),
       "conflict k: mixed patch kinds at same address: RemoveNode, SetValue, InsertNode", {0, 0, 0, 1, 0}},
      {"list items keep the first writer's", "k",
       {pc("a", 1, AppendListItem{{}, "k", parse_value("v"), {}}),
        pc("b", 2, AppendListItem{{}, "k", parse_value("v"), {0, {1, 0}}})},
       {}, "append k v #0 0:0", {0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) run(c);
}

// Insertions have no old statement, so they are compared with each other. Equality is loose: FRA
// with and without quotes counts as identical, and the first writer's spelling is kept. Two blocks
// can be merged, while a scalar beside a block cannot, so k = 1 and k = { x } end as a conflict.
TEST(ResolveTest, InsertionsAndBlocks) {
  MergePolicies rule;
  // The general policy is LastWriter, under which diverging replacements here still end as a
  // conflict, and the rule for trigger overrides it. The case for other shows that the rule does
  // not reach a different key.
  rule.divergent_block = DivergentBlockPolicy::LastWriter;
  rule.divergent_block_rules = {{"trigger", DivergentBlockPolicy::BooleanOr}};
  MergePolicies scroll = with_block(DivergentBlockPolicy::LastWriter);
  scroll.named_container = NamedContainerPolicy::ScrollStack;
  // Both replacements start from this block and drop a = yes, so it is missing from the joined OR.
  const char* base = "trigger = { a = yes }";
  // A union starts with the old entries: k = { a } replaced by { b } and { c } gives { a b c },
  // although both mods dropped a. An emptied block beside a longer one is not joined that way and
  // stays a conflict. Named containers are matched by name, so the shared a appears once and b and
  // c are both kept. With default policies blocks merge statement by statement; b = 2 and c = 3
  // have one writer each, hence the 2 in the counters.
  const Case cases[] = {
      {"loosely equal insertions", "k", {pc("a", 1, insert("k = FRA")), pc("b", 2, insert("k = \"FRA\""))}, {},
       "insert k k = FRA", {0, 1, 0, 0, 0}},
      {"a scalar insertion's last writer", "k", {pc("a", 1, insert("k = 1")), pc("b", 2, insert("k = 2"))},
       with_scalar(ScalarMergePolicy::LastWriter), "LastWriter: insert k k = 2", {0, 0, 1, 0, 0}},
      {"insertions have no base to sum changes onto", "k", {pc("a", 1, insert("k = 1")), pc("b", 2, insert("k = 2.5"))},
       with_scalar(ScalarMergePolicy::Sum),
       "conflict k: sibling mods inserted divergent statements at the same key: `k = 1` from `a`, `k = 2.5` from `b`",
       {0, 0, 0, 1, 0}},
      {"divergent insertions", "k", {pc("a", 1, insert("k = 1")), pc("b", 2, insert("k = { x }"))},
       with_block(DivergentBlockPolicy::LastWriter),
       "conflict k: sibling mods inserted divergent statements at the same key: `k = 1` from `a`, `k = <block>` from `b`",
       {0, 0, 0, 1, 0}},
      {"inserted blocks merge recursively", "y", {pc("a", 1, insert("y = { a = 1 }")), pc("b", 2, insert("y = { b = 2 }"))},
       {}, "recursive_insert_merge: insert y y = { a = 1 b = 2 }", {2, 0, 1, 0, 0}},
      {"a window that cannot stack", "w", {pc("a", 1, insert("w = { }")), pc("b", 2, insert("w = { x = 1 }"))},
       scroll, "conflict w: sibling mods inserted divergent statements at the same key: `w = <block>` from `a`, `w = <block>` from `b`",
       {0, 0, 0, 1, 0}},
      {"conditions joined by a rule for their key", "trigger",
       {pc("a", 1, replace(base, "trigger = { b = yes }")), pc("b", 2, replace(base, "trigger = { c = yes }"))}, rule,
       "boolean_or: replace trigger: trigger = { a = yes } -> trigger = { OR = { b = yes c = yes } }", {0, 0, 1, 0, 0}},
      {"the rule is for that key only", "other",
       {pc("a", 1, replace("other = { a = yes }", "other = { b = yes }")),
        pc("b", 2, replace("other = { a = yes }", "other = { c = yes }"))},
       rule, "conflict other: multiple mods replace the same block with different content", {0, 0, 0, 1, 0}},
      {"a union", "k", {pc("a", 1, replace("k = { a }", "k = { b }")), pc("b", 2, replace("k = { a }", "k = { c }"))},
       with_block(DivergentBlockPolicy::Union), "union_block: replace k: k = { a } -> k = { a b c }", {0, 0, 1, 0, 0}},
      {"an emptied block beside another version", "k",
       {pc("a", 1, replace("k = { a = 1 }", "k = { }")), pc("b", 2, replace("k = { a = 1 }", "k = { a = 1 b = 2 }"))},
       with_block(DivergentBlockPolicy::Union), "conflict k: multiple mods replace the same block with different content",
       {0, 0, 0, 1, 0}},
      {"recursive block merge", "k",
       {pc("a", 1, replace("k = { a = 1 }", "k = { a = 1 b = 2 }")), pc("b", 2, replace("k = { a = 1 }", "k = { a = 1 c = 3 }"))},
       {}, "recursive_block_merge: replace k: k = { a = 1 } -> k = { a = 1 b = 2 c = 3 }", {2, 0, 1, 0, 0}},
      {"named containers", "k",
       {pc("a", 1, replace("k = { m = { name = a x = 1 } }", "k = { m = { name = a x = 1 } m = { name = b x = 2 } }")),
        pc("b", 2, replace("k = { m = { name = a x = 1 } }", "k = { m = { name = a x = 1 } m = { name = c x = 3 } }"))},
       with_block(DivergentBlockPolicy::LastWriter),
       "named_container_union: replace k: k = { m = { name = a x = 1 } } -> k = { m = { name = a x = 1 } m = { name = b "
       "x = 2 } m = { name = c x = 3 } }",
       {0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) run(c);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge::resolve_test
