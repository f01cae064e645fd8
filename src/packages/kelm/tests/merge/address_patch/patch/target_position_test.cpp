/*
 * Puts patches into the order in which their results stand in the updated script. Statements and
 * items are indexed by a fingerprint of their content, patch_target_position looks up a patch
 * there and uses up the position it finds, and order_patches_by_target_position sorts by those
 * positions. Because lookups change the index, the order in which patches are looked up matters
 * when contents are equal.
 */
#include "kelm/merge/address_patch/patch/target_position.h"

#include <gtest/gtest.h>

#include "merge/address_patch/patch_brief.h"

namespace kelm::merge::address_patch::patch {
namespace {

using testing::briefs;
using testing::parse_statement;
using testing::parse_statements;
using testing::parse_value;

TEST(OrderPatchesByTargetPositionTest, PutsPatchesInTheNewListsOrder) {
  const AstStatement b2 = parse_statement("b = 2");
  const AstStatement c3 = parse_statement("c = 3");
  const AstStatement a1 = parse_statement("a = 1");
  struct Case {
    const char* name;
    const char* base;
    const char* updated;
    std::vector<ClausewitzPatch> patches;
    std::vector<std::string> expected;
  };
  // Patches without a position go ahead of those with one and keep their sequence among
  // themselves. In the comments case d holds no item x, so that append comes first although it was
  // listed second; c, d/e and b then follow the updated text.
  const Case cases[] = {
      {"removals keep their order", "a = 1 b = 2", "",
       {RemoveNode{{}, "b", b2}, RemoveNode{{}, "a", a1}},
       {"remove b", "remove a"}},
      {"insertions follow the new list", "", "c = 3 b = 2",
       {InsertNode{{}, "b", b2}, InsertNode{{}, "c", c3}},
       {"insert c c = 3", "insert b b = 2"}},
      // The first copy counts as the base's: the insertion takes the later one, after x.
      {"a copy of a base statement", "a = 1", "a = 1 x = { y = 1 } a = 1",
       {InsertNode{{}, "a", a1}, SetValue{{"x"}, "y", parse_value("0"), parse_value("1")}},
       {"set x/y 0 -> 1", "insert a a = 1"}},
      // No position left: among the removals, by sequence.
      {"no position left", "b = 2", "b = 2",
       {InsertNode{{}, "c", c3}, RemoveNode{{}, "a", a1}, InsertNode{{}, "b", b2}},
       {"insert c c = 3", "remove a", "insert b b = 2"}},
      {"comments change no position", "# one\nb = 2", "# two\nc = 3 # three\nd = { e = 1 } b = 3",
       {SetValue{{}, "b", parse_value("2"), parse_value("3")}, AppendBlockItem{{"d"}, parse_value("x")},
        SetValue{{"d"}, "e", parse_value("0"), parse_value("1")}, InsertNode{{}, "c", c3}},
       {"+item d/ x", "insert c c = 3", "set d/e 0 -> 1", "set b 2 -> 3"}},
      {"renames by their new key, list items by occurrence", "k = 1", "k = 1 n = { } k = 1",
       {AppendListItem{{}, "k", parse_value("1"), {1, {1, 2}}}, Rename{{}, "o", "n"}},
       {"rename o -> n", "append k 1 #1 1:2"}},
  };
  for (const Case& c : cases) {
    // Ordering works in place and the cases are const, so it needs a copy.
    std::vector<ClausewitzPatch> patches = c.patches;
    order_patches_by_target_position(patches, parse_statements(c.base), parse_statements(c.updated));
    EXPECT_EQ(briefs(patches), c.expected) << c.name;
  }
}

TEST(PatchTargetPositionTest, EqualFingerprintsTakeSuccessivePositions) {
  const auto statements = parse_statements("a = 1 a = 1 i = { x }");
  FingerprintIndex index = index_statement_fingerprints(statements);
  const ClausewitzPatch insert = InsertNode{{}, "a", parse_statement("a = 1")};
  EXPECT_EQ(patch_target_position(insert, index), 0u);
  EXPECT_EQ(patch_target_position(insert, index), 1u);
  EXPECT_EQ(patch_target_position(insert, index), std::nullopt);
  // Positions count nested entries too, in document order: the two a statements are 0 and 1, the
  // block i is 2 and its item x is 3. The third lookup of a above finds nothing because both
  // positions were already taken.
  EXPECT_EQ(patch_target_position(AppendBlockItem{{"i"}, parse_value("x")}, index), 3u);
  EXPECT_EQ(patch_target_position(RemoveBlockItem{{"i"}, parse_value("x")}, index), std::nullopt);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch
