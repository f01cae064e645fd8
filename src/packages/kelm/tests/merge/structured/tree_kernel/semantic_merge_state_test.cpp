/*
 * Checks how unite_state folds a revision's merge state into a base state, which it changes in
 * place. The list fields are run through one table of rows, each able to add an entry and count
 * the field, so the same three-state scenario covers them. Separate tests fix the order of
 * appended entries, the path comparison behind file selections, and the lineage map, where
 * per-node sets unite if the two trees match. That match is same_tree, which the last test probes
 * directly.
 */
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lineage_fixture.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;

// Sets the reason and leaves the other members at their defaults, so two results differ exactly
// when their reasons do.
SemanticConflict conflict(std::string reason) {
  SemanticConflict c;
  c.reason = std::move(reason);
  return c;
}

// One list field of the state: a base entry, a revision entry equal to it, and one that differs.
struct UnionRow {
  // Shown by SCOPED_TRACE when an expectation in the shared loop fails, since the loop's line
  // alone would not tell which list broke.
  const char* field;
  std::function<void(SemanticMergeComputation&, int)> add;  // entry 0, or an entry that differs (1)
  std::function<std::size_t(const SemanticMergeComputation&)> size;
};

TEST(SemanticMergeState, UnionAddsWhatIsNotYetThere) {
  // Two separate objects with the same default content. The test expects both to end up in the
  // list, so evidence counts as equal by object and not by content; replacing one with a copy of
  // the other's pointer would break the row.
  const auto evidence = std::make_shared<const FactEvidence>();
  const auto other_evidence = std::make_shared<const FactEvidence>();
  const std::vector<UnionRow> rows = {
      {"contributor_deltas",
       [](SemanticMergeComputation& s, int i) { s.contributor_deltas.push_back({"mod1", 10u + i, {}}); },
       [](const SemanticMergeComputation& s) { return s.contributor_deltas.size(); }},
      {"merge_evidence",
       [&](SemanticMergeComputation& s, int i) { s.merge_evidence.push_back(i == 0 ? evidence : other_evidence); },
       [](const SemanticMergeComputation& s) { return s.merge_evidence.size(); }},
      {"conflicts", [](SemanticMergeComputation& s, int i) { s.conflicts.push_back(conflict(i ? "b" : "a")); },
       [](const SemanticMergeComputation& s) { return s.conflicts.size(); }},
      {"handler_resolutions",
       [](SemanticMergeComputation& s, int i) {
         // Both entries name the same file and differ in the second member alone, so a union keyed
         // on the path would wrongly drop the second one.
         s.handler_resolutions.push_back({"f.txt", i ? "defer" : "prefer", std::nullopt, std::nullopt});
       },
       [](const SemanticMergeComputation& s) { return s.handler_resolutions.size(); }},
      {"resolved_conflict_ids",
       [](SemanticMergeComputation& s, int i) { s.resolved_conflict_ids.push_back(i ? "bb" : "aa"); },
       [](const SemanticMergeComputation& s) { return s.resolved_conflict_ids.size(); }},
      {"exact_selections",
       [](SemanticMergeComputation& s, int i) {
         ExactSelection e;
         // The selected node is the one member that differs, 0 against 1; the conflict part is
         // equal in both entries.
         e.selected.node = static_cast<std::uint32_t>(i);
         s.exact_selections.push_back(e);
       },
       [](const SemanticMergeComputation& s) { return s.exact_selections.size(); }},
      {"file_selections",
       [](SemanticMergeComputation& s, int i) {
         s.file_selections.push_back({FileSelection::Kind::UseFile, i ? "/mods/b.txt" : "/mods/a.txt"});
       },
       [](const SemanticMergeComputation& s) { return s.file_selections.size(); }},
  };
  for (const UnionRow& row : rows) {
    SCOPED_TRACE(row.field);
    SemanticMergeComputation base, same, different;
    row.add(base, 0);
    row.add(same, 0);
    // The new entry goes in ahead of the known one, so the union must skip an equal entry even
    // after it has appended something from the same revision.
    row.add(different, 1);
    row.add(different, 0);
    // The copy collects both unions in turn: one entry after `same`, then two after `different`,
    // which itself holds two entries of which one is already there. Plain appending would give 2
    // and 4.
    SemanticMergeComputation united = base;
    unite_state(united, same);
    EXPECT_EQ(row.size(united), 1u) << "an equal entry is not added again";
    unite_state(united, different);
    EXPECT_EQ(row.size(united), 2u) << "a new entry is appended";
  }
}

// The base's "b" stays in front, then "c" and "a" follow in the revision's order, and the
// revision's own "b" is skipped. Sorting the result would give a, b, c and fail here.
TEST(SemanticMergeState, UnionKeepsFirstSeenOrder) {
  SemanticMergeComputation base, revision;
  base.resolved_conflict_ids = {"b"};
  revision.resolved_conflict_ids = {"c", "a", "b"};
  unite_state(base, revision);
  EXPECT_EQ(base.resolved_conflict_ids, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(SemanticMergeState, FileSelectionWithTrailingSeparatorIsTheSameEntry) {
  SemanticMergeComputation base, revision;
  base.file_selections.push_back({FileSelection::Kind::OtherFile, "/mods/x/file.txt"});
  // Differs from the base's path by a doubled separator as well as the trailing one; neither may
  // make it a new entry.
  revision.file_selections.push_back({FileSelection::Kind::OtherFile, "/mods/x//file.txt/"});
  unite_state(base, revision);
  EXPECT_EQ(base.file_selections.size(), 1u);
}

// Covers three cases of the lineage map in one union: "a" has equal trees on both sides, "kept"
// has different trees, and the file partition exists in the revision alone.
TEST(SemanticMergeState, LineageUnitesSetsOverEqualTreesOnly) {
  const SharedTree tree = file_tree("a = { b = 1 }");
  const SharedTree equal_tree = file_tree("a = { b = 1 }");  // another object, the same nodes
  const SharedTree other_tree = file_tree("a = { b = 2 }");
  // The id is read from `tree` but also used on `equal_tree` below, which works because equal node
  // lists give the leaf the same id in both.
  const NodeId leaf = value_at(*tree, "a/b");

  SemanticMergeComputation base;
  base.lineage[PartitionKey::definition("a")] = root_lineage(tree);
  base.lineage[PartitionKey::definition("a")].node_origins.assign(leaf, {{"mod1", 10}});
  base.lineage[PartitionKey::definition("a")].node_contributors.assign(leaf, {{"mod1", 10}});
  base.lineage[PartitionKey::definition("kept")] = root_lineage(tree);

  SemanticMergeComputation revision;
  revision.lineage[PartitionKey::definition("a")] = root_lineage(equal_tree);
  revision.lineage[PartitionKey::definition("a")].node_origins.assign(leaf, {{"mod2", 20}});
  revision.lineage[PartitionKey::definition("a")].node_contributors.assign(leaf, {{"mod2", 20}});
  revision.lineage[PartitionKey::definition("kept")] = root_lineage(other_tree);
  // Node 0 gets an origin so that a union across the differing trees would show: node ids from one
  // tree say nothing about the nodes of another, and this one must not turn up in the base's
  // entry.
  revision.lineage[PartitionKey::definition("kept")].node_origins.assign(0, {{"mod2", 20}});
  revision.lineage[PartitionKey::file()] = root_lineage(other_tree);

  unite_state(base, revision);
  // "a" and "kept" were there before; the file partition is the one key added.
  ASSERT_EQ(base.lineage.size(), 3u);
  const PartitionLineage& a = base.lineage.at(PartitionKey::definition("a"));
  EXPECT_EQ(origins_of(a, leaf), "mod1@10,mod2@20");
  EXPECT_EQ(contributors_of(a, leaf), "mod1@10,mod2@20");
  // Sets unite node by node: neither side gave node 0 an origin, so those of the leaf must not
  // spread to it.
  EXPECT_EQ(origins_of(a, 0), "");
  const PartitionLineage& kept = base.lineage.at(PartitionKey::definition("kept"));
  EXPECT_EQ(kept.tree, tree) << "a different tree leaves the entry as it was";
  EXPECT_EQ(origins_of(kept, 0), "");
  EXPECT_EQ(base.lineage.at(PartitionKey::file()).tree, other_tree);
}

// Separately parsed trees are equal when their nodes are; a changed value or an additional node
// makes them differ.
TEST(SemanticMergeState, TreesCompareNodeByNode) {
  EXPECT_TRUE(same_tree(file_tree("a = { b = 1 }"), file_tree("a = { b = 1 }")));
  EXPECT_FALSE(same_tree(file_tree("a = { b = 1 }"), file_tree("a = { b = 2 }")));
  EXPECT_FALSE(same_tree(file_tree("a = { b = 1 }"), file_tree("a = { b = 1 c = 1 }")));
  // A null tree on one side compares as different from a real tree.
  EXPECT_FALSE(same_tree(file_tree("a = 1"), SharedTree{}));
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
