/*
 * Exercises check_patch_kinds, which finds a node that different mods patch in different ways
 * under separate addresses. Keys such as k and k#removed differ, so the clash shows once patches
 * are grouped by the node they touch. Each case builds address entries from a table, runs the
 * check and compares the messages, the conflict counter and the shape of the reported group.
 */
#include "kelm/merge/address_patch/patch_merge/patch_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "merge/address_patch/patch_brief.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch_merge::patch_kinds_test {
namespace {

using namespace patch;
using testing::parse_statement;
using testing::parse_value;

ClausewitzPatch set_k() { return SetValue{{}, "k", parse_value("1"), parse_value("2")}; }
ClausewitzPatch remove_k() { return RemoveNode{{}, "k", parse_statement("k = 1")}; }
ClausewitzPatch insert_k(const char* text) { return InsertNode{{}, "k", parse_statement(text)}; }

TEST(PatchKindsTest, NodesReachedByDifferentKinds) {
  struct Case {
    const char* name;
    // Addresses with their contributions (mod, patch).
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, ClausewitzPatch>>>> table;
    // Kinds in a message follow neither table nor position order: in the second case the SetValue
    // comes first in both, yet InsertNode is named first.
    std::vector<std::string> messages;
    std::size_t contributions = 0;
  };
  const Case cases[] = {
      {"a value change and a removal under another address of one node",
       {{"k", {{"b", set_k()}}}, {"k#removed", {{"a", remove_k()}}}},
       {"sibling mods produced incompatible patch kinds at the same key: RemoveNode, SetValue"},
       2},
      {"an insertion and a value change",
       {{"k", {{"a", set_k()}}}, {"k#inserted", {{"b", insert_k("k = { a = 1 }")}}}},
       {"sibling mods produced incompatible patch kinds at the same key: InsertNode, SetValue"},
       2},
      {"two insertions of one kind are no clash",
       {{"k#1", {{"a", insert_k("k = { a = 1 }")}}}, {"k#2", {{"b", insert_k("k = { b = 1 }")}}}},
       {},
       0},
      {"two kinds from one mod are no clash",
       {{"k", {{"a", set_k()}}}, {"k#removed", {{"a", remove_k()}}}},
       {},
       0},
      {"a node with one address is no clash",
       {{"k", {{"a", set_k()}, {"b", remove_k()}}}},
       {},
       0},
      {"list items take no part",
       {{"k", {{"a", AppendListItem{{}, "k", parse_value("1"), {}}}}}, {"k#removed", {{"b", remove_k()}}}},
       {},
       0},
  };
  for (const auto& c : cases) {
    std::vector<AddressEntry> entries;
    for (const auto& [key, list] : c.table) {
      AddressEntry entry{{{}, key}, {}};
      // Mod a gets position 1 and the others 2. In the first case b stands first in the table, so
      // finding a at the front shows that the contributions were sorted.
      for (const auto& [mod, p] : list) entry.second.push_back({mod, p, mod == "a" ? 1u : 2u});
      entries.push_back(std::move(entry));
    }
    SiblingMergeStats stats;
    const auto groups = check_patch_kinds(entries, stats);
    std::vector<std::string> messages;
    for (const auto& g : groups) messages.push_back(g.message);
    EXPECT_EQ(messages, c.messages) << c.name;
    // One reported group counts as one conflict, however many contributions it holds.
    EXPECT_EQ(stats.conflicts, c.messages.size()) << c.name;
    // The clash cases report a single group; the others leave groups empty, and front() must not
    // be called on them.
    if (groups.size() == 1) {
      const AddressGroup& g = groups.front();
      EXPECT_EQ(g.key, "k") << c.name;
      EXPECT_EQ(g.contributions.size(), c.contributions) << c.name;
      EXPECT_EQ(g.contributions.front().mod_id, "a") << c.name;  // by position, then mod id
      EXPECT_EQ(g.addresses.size(), 2u) << c.name;
      EXPECT_TRUE(std::ranges::is_sorted(g.addresses)) << c.name;
    }
  }
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge::patch_kinds_test
