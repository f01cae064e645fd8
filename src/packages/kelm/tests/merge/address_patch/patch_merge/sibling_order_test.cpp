#include "kelm/merge/address_patch/patch_merge/sibling_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelm/merge/address_patch/patch/patch_codec.h"
#include "kelm/merge/address_patch/patch/patch_sort_key.h"
#include "merge/address_patch/patch_brief.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using namespace patch;
using testing::brief;
using testing::briefs;
using testing::parse_statement;
using testing::parse_value;

// Sorting a list of patches by their sort key alone.
std::vector<std::string> sorted_by_key(std::vector<ClausewitzPatch> patches) {
  std::ranges::stable_sort(patches, {}, [](const ClausewitzPatch& p) { return patch_sort_key(p); });
  return briefs(patches);
}

TEST(SiblingOrderTest, PatchSortKey) {
  struct Case {
    std::vector<ClausewitzPatch> patches;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      // One path and key text (a rename's is its two keys split by NUL): the rename comes first.
      {{RemoveNode{{}, std::string("a\0b", 3), parse_statement("a = 1")}, Rename{{}, "a", "b"}},
       {"rename a -> b", std::string("remove a\0b", 10)}},
      // Every kind at one place, in rank order.
      {{AppendBlockItem{{}, parse_value("x")}, RemoveBlockItem{{}, parse_value("x")}},
       {"-item  x", "+item  x"}},
      {{InsertNode{{}, "k", parse_statement("k = 1")}, AppendListItem{{}, "k", parse_value("1"), {}},
        ReplaceBlock{{}, "k", parse_statement("k = { }"), parse_statement("k = { a }")},
        SetValue{{}, "k", parse_value("1"), parse_value("2")}, RemoveListItem{{}, "k", parse_value("1"), {}},
        RemoveNode{{}, "k", parse_statement("k = 1")}},
       {"remove k", "drop k 1 #0 @0", "set k 1 -> 2", "replace k: k = { } -> k = { a }", "insert k k = 1",
        "append k 1 #0 0:0"}},
      // The path decides first, a shorter path (a prefix) before a longer one.
      {{SetValue{{"b"}, "a", parse_value("1"), parse_value("2")}, Rename{{"a", "x"}, "z", "y"},
        Rename{{"a"}, "z", "y"}},
       {"rename a/z -> y", "rename a/x/z -> y", "set b/a 1 -> 2"}},
      // Two block-item appends at one path: by their encodings.
      {{AppendBlockItem{{"p"}, parse_value("b")}, AppendBlockItem{{"p"}, parse_value("a")}},
       [] {
         std::vector<ClausewitzPatch> two = {AppendBlockItem{{"p"}, parse_value("b")},
                                             AppendBlockItem{{"p"}, parse_value("a")}};
         if (encode_patch(two[1]) < encode_patch(two[0])) std::swap(two[0], two[1]);
         return briefs(two);
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_by_key(c.patches), c.sorted);

  // A rename's key text holds both keys, split by a NUL byte.
  EXPECT_EQ(patch_sort_key(Rename{{}, "a", "b"}).key, std::string("a\0b", 3));
  EXPECT_EQ(patch_sort_key(AppendBlockItem{{}, parse_value("x")}).key, "");
}

TEST(SiblingOrderTest, FirstWriterKeepsTheEarliest) {
  FirstWriterTable table;
  const PatchAddress a{{}, "a"};
  record_first_writer(table, a, {"m2", 5, 0});
  record_first_writer(table, a, {"m1", 5, 3});
  record_first_writer(table, a, {"m1", 5, 4});
  record_first_writer(table, a, {"z", 6, 0});
  EXPECT_EQ(table.at(a), (FirstWriter{"m1", 5, 3}));
  record_first_writer(table, a, {"z", 4, 9});
  EXPECT_EQ(table.at(a), (FirstWriter{"z", 4, 9}));
}

TEST(SiblingOrderTest, AddressesAndGroupsByFirstWriter) {
  FirstWriterTable table;
  table[{{}, "b"}] = {"m1", 1, 0};
  table[{{}, "a"}] = {"m1", 1, 1};
  table[{{"x"}, "c"}] = {"m0", 2, 0};
  table[{{}, "d"}] = {"m0", 1, 7};

  std::vector<AddressEntry> entries = {
      {{{}, "unwritten"}, {}}, {{{"x"}, "c"}, {}}, {{{}, "a"}, {}}, {{{}, "d"}, {}}, {{{}, "b"}, {}}, {{{}, "aa"}, {}}};
  sort_address_entries(entries, table);
  std::vector<std::string> keys;
  for (const auto& entry : entries) keys.push_back(entry.first.key);
  // An unwritten address sorts after all written ones, whatever its path; two unwritten ones by
  // their keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"d", "b", "a", "c", "aa", "unwritten"}));

  // A group sorts by the earliest writer among its addresses, not by its own path.
  std::vector<AddressGroup> groups = {
      {{"a"}, "zz", {}, {{{}, "never"}}},
      {{"z"}, "k", {}, {{{}, "never"}, {{"x"}, "c"}}},
      {{"z"}, "j", {}, {{{}, "a"}, {{}, "d"}}},
      {{"a"}, "aa", {}, {}},
  };
  sort_address_groups(groups, table);
  std::vector<std::string> group_keys;
  for (const auto& group : groups) group_keys.push_back(group.key);
  EXPECT_EQ(group_keys, (std::vector<std::string>{"j", "k", "aa", "zz"}));
  EXPECT_EQ(patch_group_sort_key(groups.back(), table), (TargetSortKey{kUnwritten, "", kUnwritten, {"a"}, "zz"}));
}

TEST(SiblingOrderTest, ContributionsWithinAGroup) {
  const game::eu4::content::MergePolicies policies;
  const ClausewitzPatch set_k = SetValue{{}, "k", parse_value("1"), parse_value("2")};
  const ClausewitzPatch remove_k = RemoveNode{{}, "k", parse_statement("k = 1")};
  const ClausewitzPatch insert_j = InsertNode{{}, "j", parse_statement("j = 1")};
  FirstIndexTable first;
  first[{patch_address(insert_j, policies), 1, "a"}] = 0;
  first[{patch_address(set_k, policies), 1, "a"}] = 4;
  std::vector<PatchContribution> contributions = {
      {"b", remove_k, 1}, {"a", set_k, 2}, {"a", set_k, 1}, {"a", remove_k, 1}, {"a", insert_j, 1}};
  sort_group_contributions(contributions, first, policies);
  std::vector<std::string> order;
  for (const auto& c : contributions) order.push_back(c.mod_id + std::to_string(c.precedence) + " " + brief(c.patch));
  // a/1: j first written at 0, then k at 4 (the set and the removal share it: rank decides).
  EXPECT_EQ(order, (std::vector<std::string>{"a1 insert j j = 1", "a1 remove k", "a1 set k 1 -> 2", "b1 remove k",
                                             "a2 set k 1 -> 2"}));
}

TEST(SiblingOrderTest, BlockMergePatches) {
  const game::eu4::content::MergePolicies policies;
  FirstWriterTable table;
  table[{{}, "late"}] = {"m", 3, 0};
  table[{{}, "early"}] = {"m", 1, 0};
  std::vector<ClausewitzPatch> patches = {
      SetValue{{}, "nobody", parse_value("1"), parse_value("2")},
      SetValue{{}, "late", parse_value("1"), parse_value("2")},
      RemoveNode{{}, "early", parse_statement("early = 1")},
      Rename{{}, "early", "x"},
  };
  sort_block_merge_patches(patches, table, policies);
  // The rename's own address is not "early", so it has no first writer.
  EXPECT_EQ(briefs(patches), (std::vector<std::string>{"remove early", "set late 1 -> 2", "rename early -> x",
                                                       "set nobody 1 -> 2"}));
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge
