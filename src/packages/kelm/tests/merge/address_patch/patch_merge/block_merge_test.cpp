/*
 * Checks the strategies that merge whole blocks by diffing and merging their contents: for
 * replacements, for insertions, and for a removal beside a replacement. Each row feeds
 * contributions to one of the three functions and expects a merged patch, a conflict, or no
 * outcome when the strategy does not apply. The counters are compared as well, since the functions
 * update the statistics passed to them. A second test covers the helpers for scalar content, item
 * replacement, structural equality and touched addresses.
 */
#include "kelm/merge/address_patch/patch_merge/block_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "merge/address_patch/patch_merge/sibling_fixture.h"

namespace kelm::merge::address_patch::patch_merge::block_merge_test {
namespace {

using testing::pc;

using namespace patch;
using testing::one_line;
using testing::parse_statement;
using testing::parse_statements;

// Builds a top-level replacement whose key comes from the old statement, so both texts should
// start with the same key.
ClausewitzPatch replace(const char* from, const char* to) {
  const auto s = parse_statement(from);
  return ReplaceBlock{{}, std::string(s.key()), s, parse_statement(to)};
}
ClausewitzPatch insert(const char* text) {
  const auto s = parse_statement(text);
  return InsertNode{{}, std::string(s.key()), s};
}
ClausewitzPatch remove(const char* text) {
  const auto s = parse_statement(text);
  return RemoveNode{{}, std::string(s.key()), s};
}

// Selects the function under test for a row.
enum class Merge { Block, Insert, RemoveReplace };

TEST(BlockMergeTest, RecursiveMerges) {
  struct Case {
    const char* name;
    Merge merge;
    std::vector<PatchContribution> contributions;
    std::optional<std::string> outcome;  // none: does not apply
    // Compared only when the outcome is a policy patch; the conflict row leaves it empty.
    std::vector<std::string> contributors;
    std::vector<std::uint64_t> counters;  // policy_resolved, conflicts
  };
  const char* base = "x = { a = 1 }";
  // Contributions are ordered by position, not by their place in the list: a at position 1 puts b
  // = 2 ahead of the c = 3 from b, which is listed first. In the equal-position row the old side
  // shows z = 0 because the patch is built from b's, the larger id. The nested disagreement counts
  // 2 conflicts, one for the inner a and one for x itself. When a removal meets an addition, the
  // base content a = 1 goes and the new b = 2 stays, but a changed a = 2 makes the function
  // decline.
  const Case cases[] = {
      {"a single contribution", Merge::Block, {pc("a", 1, replace(base, "x = { a = 2 }"))}, std::nullopt, {}, {0, 0}},
      {"a replacement beside an insertion", Merge::Block,
       {pc("a", 1, replace(base, "x = { a = 2 }")), pc("b", 2, insert("x = { a = 3 }"))}, std::nullopt, {}, {0, 0}},
      {"an insertion beside a replacement", Merge::Insert,
       {pc("a", 1, insert("x = { a = 3 }")), pc("b", 2, replace(base, "x = { a = 2 }"))}, std::nullopt, {}, {0, 0}},
      {"additions of both mods", Merge::Block,
       {pc("b", 2, replace(base, "x = { a = 1 c = 3 }")), pc("a", 1, replace(base, "x = { a = 1 b = 2 }"))},
       "recursive_block_merge: replace x: x = { a = 1 } -> x = { a = 1 b = 2 c = 3 }", {"a", "b"}, {1, 0}},
      {"a block emptied down to comments and empty blocks changes nothing", Merge::Block,
       {pc("a", 1, replace(base, "x = { y = { } # gone\n }")), pc("b", 2, replace(base, "x = { a = 1 b = 2 }"))},
       "recursive_block_merge: replace x: x = { a = 1 } -> x = { a = 1 b = 2 }", {"a", "b"}, {1, 0}},
      {"equal positions: the smaller mod id gives the base, the larger the result", Merge::Block,
       {pc("b", 1, replace("x = { a = 1 z = 0 }", "x = { a = 1 c = 3 }")), pc("a", 1, replace(base, "x = { a = 1 b = 2 }"))},
       "recursive_block_merge: replace x: x = { a = 1 z = 0 } -> x = { a = 1 b = 2 c = 3 }", {"a", "b"}, {1, 0}},
      {"a nested value both mods set differently", Merge::Block,
       {pc("a", 1, replace(base, "x = { a = 2 }")), pc("b", 2, replace(base, "x = { a = 3 }"))},
       "conflict x: deep merge of replaced block has 1 unresolved sub-conflict(s): a: sibling mods set the same scalar "
       "to divergent values: `2` from `a`, `3` from `b`",
       {}, {0, 2}},
      {"inserted blocks", Merge::Insert, {pc("a", 1, insert("y = { a = 1 }")), pc("b", 2, insert("y = { b = 2 }"))},
       "recursive_insert_merge: insert y y = { a = 1 b = 2 }", {"a", "b"}, {1, 0}},
      {"removals alone", Merge::RemoveReplace, {pc("a", 1, remove(base)), pc("b", 2, remove(base))}, std::nullopt, {}, {0, 0}},
      {"replacements alone", Merge::RemoveReplace,
       {pc("a", 1, replace(base, "x = { a = 1 b = 2 }")), pc("b", 2, replace(base, "x = { a = 1 c = 2 }"))}, std::nullopt,
       {}, {0, 0}},
      {"a removal beside a first-level addition", Merge::RemoveReplace,
       {pc("a", 1, remove(base)), pc("b", 2, replace(base, "x = { a = 1 b = 2 }"))},
       "recursive_remove_replace_merge: replace x: x = { a = 1 } -> x = { b = 2 }", {"a", "b"}, {1, 0}},
      {"a replacement that changes a value inside", Merge::RemoveReplace,
       {pc("a", 1, remove(base)), pc("b", 2, replace(base, "x = { a = 2 b = 2 }"))}, std::nullopt, {}, {0, 0}},
  };
  const game::eu4::content::MergePolicies policies;
  for (const auto& c : cases) {
    // Fresh for each row, so the counters show the work of one call.
    SiblingMergeStats stats;
    // The address is taken from the first contribution, so a row needs at least one, and its
    // contributions should share a key.
    const PatchAddress address = patch_address(c.contributions.front().patch, policies);
    std::optional<AddressResolution> outcome;
    switch (c.merge) {
      case Merge::Block: outcome = recursive_block_merge(address, c.contributions, policies, stats); break;
      case Merge::Insert: outcome = recursive_insert_merge(address, c.contributions, policies, stats); break;
      case Merge::RemoveReplace:
        outcome = recursive_remove_replace_merge(address, c.contributions, policies, stats);
        break;
    }
    // Stops the test on a mismatch, which keeps the dereference of both optionals below valid.
    ASSERT_EQ(outcome.has_value(), c.outcome.has_value()) << c.name;
    EXPECT_EQ((std::vector<std::uint64_t>{stats.policy_resolved, stats.conflicts}), c.counters) << c.name;
    // Declining must leave no trace: the counters have to equal those of untouched statistics, or
    // a strategy tried afterwards would start from wrong numbers.
    if (!outcome) {
      EXPECT_EQ(testing::counters(stats), testing::counters({})) << c.name;
      continue;
    }
    EXPECT_EQ(testing::outcome_line(*outcome), *c.outcome) << c.name;
    if (const auto* p = std::get_if<resolution::PolicyPatch>(&*outcome)) {
      EXPECT_EQ(p->contributors, c.contributors) << c.name;
    }
  }
}

TEST(BlockMergeTest, Helpers) {
  struct Case {
    const char* statement;
    bool scalar_content;
  };
  // Comments and empty blocks hold nothing at any depth, while a bare item counts as much as an
  // assignment. The block merge uses this distinction when a mod empties a block: the row with
  // only y = { } and a comment keeps the base's a = 1.
  const Case cases[] = {
      {"a = 1", true}, {"x", true}, {"# c", false}, {"a = { }", false}, {"a = { b = { } # c\n }", false},
      {"a = { b = { c } }", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_scalar_content(parse_statement(c.statement)), c.scalar_content) << c.statement;

  // The old items are dropped, not extended, and the key stays. A block without a key works too; a
  // statement whose value is no block comes back unchanged.
  EXPECT_EQ(one_line({with_block_items(parse_statement("x = { a }"), parse_statements("b c"))}), "x = { b c }");
  EXPECT_EQ(one_line({with_block_items(parse_statement("{ a }"), parse_statements("b"))}), "{ b }");
  EXPECT_EQ(one_line({with_block_items(parse_statement("x = 1"), parse_statements("b"))}), "x = 1");

  // Line breaks do not matter, but quotes and comments do: 1 differs from "1", and a block with a
  // comment differs from the same block without it.
  EXPECT_TRUE(statements_structurally_equal(parse_statement("x = { a = 1 }"), parse_statement("x = {\n a = 1\n}")));
  EXPECT_FALSE(statements_structurally_equal(parse_statement("x = { a = 1 }"), parse_statement("x = { a = \"1\" }")));
  EXPECT_FALSE(statements_structurally_equal(parse_statement("x = { # c\n a }"), parse_statement("x = { a }")));

  // A rename touches both its old and its new key, so it can collide with patches on either. A
  // block item has no key and touches no address.
  EXPECT_EQ(patch_touched_addresses(Rename{{"p"}, "a", "b"}), (std::vector<PatchAddress>{{{"p"}, "a"}, {{"p"}, "b"}}));
  EXPECT_EQ(patch_touched_addresses(AppendBlockItem{{"p"}, testing::parse_value("v")}), std::vector<PatchAddress>{});
  EXPECT_EQ(patch_touched_addresses(remove("k = 1")), (std::vector<PatchAddress>{{{}, "k"}}));
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge::block_merge_test
