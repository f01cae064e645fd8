/*
 * Tests the rules that rewrite sibling patch sets one at a time, without running a full merge.
 * Most of them work in two steps: a collector reads the untouched sets into a table, then the rule
 * uses that table to change the sets in place. The order matters, because a table built from sets
 * already changed would miss patches. Results are compared as one list of short lines per set, so
 * a patch that lands in the wrong set shows up.
 */
#include "kelm/merge/address_patch/patch_merge/sibling_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/address_patch/patch_brief.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using namespace patch;
using testing::briefs;
using testing::parse_statement;
using testing::parse_value;

// A set that lost its patches still gives an empty list, so the expected rows line up with the
// sets by index.
std::vector<std::vector<std::string>> contents(const std::vector<SiblingPatchSet>& sets) {
  std::vector<std::vector<std::string>> out;
  for (const auto& set : sets) out.push_back(briefs(set.patches));
  return out;
}

ClausewitzPatch set_at(PatchPath path, std::string key) {
  return SetValue{std::move(path), std::move(key), parse_value("1"), parse_value("2")};
}
ClausewitzPatch remove_at(PatchPath path, std::string key) {
  // `key` is copied, not moved, because the next initializer reads it again to build the
  // statement.
  return RemoveNode{std::move(path), key, parse_statement(key + " = { }")};
}

// The path recorded is that of the enclosing block, without the key: a set at `x/k` gives `{"x"}`.
// `q` is listed once, for the append and not for the item removal beside it.
TEST(SiblingRulesTest, WriterPathsLeaveRemovalsOut) {
  const std::vector<SiblingPatchSet> sets = {
      {"a", 1, {set_at({"x"}, "k"), remove_at({}, "y"), RemoveListItem{{"l"}, "k", parse_value("1"), {}}}},
      {"b", 2, {Rename{{"r"}, "o", "n"}, RemoveBlockItem{{"q"}, parse_value("1")}, AppendBlockItem{{"q"}, parse_value("1")}}},
  };
  EXPECT_EQ(collect_writer_paths(sets),
            (std::vector<WriterPath>{{"a", {"x"}}, {"b", {"r"}}, {"b", {"q"}}}));
}

TEST(SiblingRulesTest, EditWinsOverRemove) {
  struct Case {
    const char* name;
    std::vector<SiblingPatchSet> sets;
    std::vector<std::vector<std::string>> kept;
    std::uint64_t dropped;
  };
  // A removal falls when another mod's writer path starts with the removed node's path plus key.
  // Removing `a` gives `{"a"}`, which a write at `a/q/x` with path `{"a", "q"}` matches. Replacing
  // `a/b` itself has the path `{"a"}`, too short for the removed `{"a", "b"}`, and `ab` is a
  // different path element. In the last row the third set also belongs to mod `a`, so the write
  // that counts is the one from `b`.
  const Case cases[] = {
      {"another mod writes inside the removed block",
       {{"a", 1, {remove_at({}, "a")}}, {"b", 2, {set_at({"a"}, "x")}}},
       {{}, {"set a/x 1 -> 2"}},
       1},
      {"another mod writes deep below it",
       {{"a", 1, {remove_at({"p"}, "a")}}, {"b", 2, {AppendBlockItem{{"p", "a", "q", "r"}, parse_value("v")}}}},
       {{}, {"+item p/a/q/r/ v"}},
       1},
      {"a replacement of the node itself stays beside the removal",
       {{"a", 1, {remove_at({"a"}, "b")}},
        {"b", 2, {ReplaceBlock{{"a"}, "b", parse_statement("b = { }"), parse_statement("b = { c }")}}}},
       {{"remove a/b"}, {"replace a/b: b = { } -> b = { c }"}},
       0},
      {"the same mod's write inside",
       {{"a", 1, {remove_at({}, "a"), set_at({"a"}, "x")}}},
       {{"remove a", "set a/x 1 -> 2"}},
       0},
      {"a write beside it, under a longer key",
       {{"a", 1, {remove_at({}, "a")}}, {"b", 2, {set_at({"ab"}, "x"), set_at({}, "a")}}},
       {{"remove a"}, {"set ab/x 1 -> 2", "set a 1 -> 2"}},
       0},
      {"another mod's removal inside does not count",
       {{"a", 1, {remove_at({}, "a")}}, {"b", 2, {remove_at({"a"}, "x")}}},
       {{"remove a"}, {"remove a/x"}},
       0},
      {"the same mod elsewhere and another inside",
       {{"a", 1, {remove_at({}, "a"), set_at({"z"}, "x"), remove_at({}, "z")}},
        {"b", 2, {set_at({"a", "q"}, "x")}},
        {"a", 3, {set_at({"a"}, "y")}}},
       {{"set z/x 1 -> 2", "remove z"}, {"set a/q/x 1 -> 2"}, {"set a/y 1 -> 2"}},
       1},
  };
  for (const auto& c : cases) {
    // The rule edits the sets in place and the table is const, so each case works on a copy.
    auto sets = c.sets;
    std::uint64_t dropped = 0;
    apply_edit_wins_over_remove(sets, collect_writer_paths(sets), dropped);
    EXPECT_EQ(contents(sets), c.kept) << c.name;
    EXPECT_EQ(dropped, c.dropped) << c.name;
  }
}

TEST(SiblingRulesTest, SharedListItemRemovals) {
  const game::eu4::content::MergePolicies policies;
  const auto drop = [](const char* value) -> ClausewitzPatch {
    return RemoveListItem{{"p"}, "k", parse_value(value), {}};
  };
  struct Case {
    const char* name;
    std::vector<SiblingPatchSet> sets;
    std::vector<std::vector<std::string>> kept;
  };
  // An item goes only if every distinct mod removes it; with two of three, both removals are
  // dropped. In the last row the sets belong to `a`, `a` and `b`, which makes two mods, and both
  // remove `x`, so the removals stay despite the empty set. The block-valued removal is kept even
  // though just one of two mods asks for it.
  const Case cases[] = {
      {"two of three remove an item",
       {{"a", 1, {drop("x")}}, {"b", 2, {drop("x")}}, {"c", 3, {set_at({}, "z")}}},
       {{}, {}, {"set z 1 -> 2"}}},
      {"all three remove it",
       {{"a", 1, {drop("x")}}, {"b", 2, {drop("x")}}, {"c", 3, {drop("x")}}},
       {{"drop p/k x #0 @0"}, {"drop p/k x #0 @0"}, {"drop p/k x #0 @0"}}},
      {"a block-valued item is never dropped",
       {{"a", 1, {drop("{ x }")}}, {"b", 2, {}}},
       {{"drop p/k { x } #0 @0"}, {}}},
      {"two sets of one mod count once",
       {{"a", 1, {drop("x")}}, {"a", 2, {}}, {"b", 3, {drop("x")}}},
       {{"drop p/k x #0 @0"}, {}, {"drop p/k x #0 @0"}}},
  };
  for (const auto& c : cases) {
    auto sets = c.sets;
    keep_shared_list_item_removals(sets, collect_list_item_removers(sets, policies), count_sibling_mods(sets), policies);
    EXPECT_EQ(contents(sets), c.kept) << c.name;
  }
}

TEST(SiblingRulesTest, InsertAsListAppend) {
  std::vector<SiblingPatchSet> sets = {
      {"a",
       1,
       {InsertNode{{"p"}, "k", parse_statement("k = { a b }")}, InsertNode{{"p"}, "other", parse_statement("other = 1")},
        InsertNode{{"p"}, "k", parse_statement("{ item }")}}},
      {"b", 2, {AppendListItem{{"p"}, "k", parse_value("c"), ListItemTarget{3, ListItemInsertion{4, 5}}}}},
  };
  // Mod `b` appends at `p/k`, so the insertion of `k` there becomes an append of the whole `{ a b
  // }` as one item, with a zero target. `other` has no append to join, and the bare `{ item }` is
  // no assignment, so both remain insertions. The existing append keeps its target `#3 4:5`.
  insert_as_list_append(sets, collect_list_append_addresses(sets));
  EXPECT_EQ(contents(sets), (std::vector<std::vector<std::string>>{
                                {"append p/k { a b } #0 0:0", "insert p/other other = 1", "insert p/k { item }"},
                                {"append p/k c #3 4:5"}}));
}

TEST(SiblingRulesTest, ClearMarkedSets) {
  std::vector<SiblingPatchSet> sets = {{"a", 1, {set_at({}, "x")}}, {"b", 2, {set_at({}, "y")}}, {"c", 3, {}}};
  // Index 7 lies past the end and must be ignored. The marked set loses its patches but keeps its
  // place, mod id and precedence.
  clear_marked_sibling_sets(sets, {1, 7});
  EXPECT_EQ(contents(sets), (std::vector<std::vector<std::string>>{{"set x 1 -> 2"}, {}, {}}));
  EXPECT_EQ(sets[1].mod_id, "b");
  EXPECT_EQ(sets[1].precedence, 2u);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge
