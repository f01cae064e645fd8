/*
 * Tests the two sides of handling renamed keys. collect_agreed_renames gathers the renames of the
 * sibling patch sets into a table, and rewrite_patch_with_renames uses that table to move other
 * patches to the new key. check_conflicting_renames judges the renames that meet at one address:
 * equal new keys give a patch, different ones a conflict.
 */
#include "kelm/merge/address_patch/patch_merge/rename.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/address_patch/patch_brief.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch_merge::rename_test {
namespace {

using namespace patch;
using testing::brief;
using testing::parse_value;

// The change from 1 to 2 is fixed, so the path and the key are what can differ in the results.
ClausewitzPatch set_at(PatchPath path, std::string key) {
  return SetValue{std::move(path), std::move(key), parse_value("1"), parse_value("2")};
}

// A rename takes effect unless another mod renames the same key differently; one mod alone is
// enough. It matches by parent path plus key, so a rename of x under p leaves q/x as it is.
TEST(RenameTest, AgreedRenamesRewriteOtherPatches) {
  struct Case {
    const char* name;
    std::vector<SiblingPatchSet> sets;
    ClausewitzPatch patch;
    std::string rewritten;
  };
  const Case cases[] = {
      {"both mods agree: the key follows",
       {{"a", 1, {Rename{{}, "x", "y"}}}, {"b", 2, {Rename{{}, "x", "y"}}}},
       set_at({}, "x"),
       "set y 1 -> 2"},
      {"disagreeing renames rewrite nothing",
       {{"a", 1, {Rename{{}, "x", "y"}}}, {"b", 2, {Rename{{}, "x", "z"}}}},
       set_at({}, "x"),
       "set x 1 -> 2"},
      {"a patch below the renamed statement follows too",
       {{"a", 1, {Rename{{}, "x", "y"}}}},
       set_at({"x", "child"}, "k"),
       "set y/child/k 1 -> 2"},
      {"only under the rename's parent",
       {{"a", 1, {Rename{{"p"}, "x", "y"}}}},
       set_at({"q", "x"}, "k"),
       "set q/x/k 1 -> 2"},
      {"a cycle stops at the first repeated path and leaves the key",
       {{"a", 1, {Rename{{}, "x", "y"}, Rename{{}, "y", "x"}}}},
       set_at({"x"}, "x"),
       "set x/x 1 -> 2"},
      {"renames themselves pass unchanged",
       {{"a", 1, {Rename{{}, "x", "y"}}}},
       Rename{{}, "x", "z"},
       "rename x -> z"},
      {"block items keep their path rewritten only",
       {{"a", 1, {Rename{{}, "x", "y"}}}},
       AppendBlockItem{{"x"}, parse_value("v")},
       "+item y/ v"},
  };
  for (const auto& c : cases) {
    const RenameTable table = collect_agreed_renames(c.sets);
    EXPECT_EQ(brief(rewrite_patch_with_renames(c.patch, table)), c.rewritten) << c.name;
  }
}

TEST(RenameTest, ConflictingRenamesAtOneAddress) {
  struct Case {
    std::vector<std::string> new_keys;
    bool agreed;
    std::string message;
  };
  // The message lists one new key per contribution, in their order, and keeps repeats, as y vs z
  // vs y shows.
  const Case cases[] = {
      {{"y", "y"}, true, ""},
      {{"y", "z"}, false, "conflicting renames for same key: y vs z"},
      {{"y", "z", "y"}, false, "conflicting renames for same key: y vs z vs y"},
  };
  for (const auto& c : cases) {
    std::vector<PatchContribution> contributions;
    // The index serves as both mod id and precedence, so m0 comes first.
    for (std::size_t i = 0; i < c.new_keys.size(); ++i)
      contributions.push_back({"m" + std::to_string(i), Rename{{"p"}, "x", c.new_keys[i]}, i});
    SiblingMergeStats stats;
    const auto outcome = check_conflicting_renames({{"p"}, "__rename__::x"}, contributions, stats);
    if (c.agreed) {
      ASSERT_TRUE(std::holds_alternative<resolution::Patch>(outcome));
      // With full agreement the first contribution's patch is passed on, and the group counts once
      // as identical, not once per mod.
      EXPECT_EQ(std::get<resolution::Patch>(outcome).patch, contributions.front().patch);
      EXPECT_EQ(stats.identical, 1u);
      EXPECT_EQ(stats.conflicts, 0u);
    } else {
      const auto* conflict = std::get_if<resolution::Conflict>(&outcome);
      ASSERT_NE(conflict, nullptr);
      EXPECT_EQ(conflict->message, c.message);
      EXPECT_EQ(conflict->contributions, contributions);
      EXPECT_EQ(conflict->path, PatchPath{"p"});
      EXPECT_EQ(stats.conflicts, 1u);
      EXPECT_EQ(stats.identical, 0u);
    }
  }
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge::rename_test
