/*
 * Compares trees, deltas and observations by content and folds one merge state into another.
 * Uniting contributor deltas leans on those comparisons: their equality reaches each observation,
 * which checks its delta and then both trees. Lineage is united per partition, where same_tree
 * decides whether node ids mean the same nodes on both sides. What the target holds comes first,
 * so the order of calls sets the order of the lists and which lineage stays when trees differ.
 */
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"

#include <algorithm>
#include <ranges>

#include "kelm/merge/address_patch/unique_entry_lists.h"

namespace kelm::merge::structured::tree_kernel {

using kernel::tree::NormalizedTree;

namespace {

// A differing digest ends the comparison early; an equal one is not taken as proof, so the fields
// are still compared.
bool same_node(const NormalizedTree& a, const NormalizedTree& b, NodeId n) {
  return a.digest(n) == b.digest(n) && a.label(n) == b.label(n) && a.value(n) == b.value(n) &&
         a.semantic_key(n) == b.semantic_key(n) && a.signature(n) == b.signature(n) &&
         a.child_order(n) == b.child_order(n) && a.child_cardinality(n) == b.child_cardinality(n) &&
         a.parent(n) == b.parent(n) && std::ranges::equal(a.children(n), b.children(n));
}

template <class T>
void push_unique(std::vector<T>& into, const T& entry) {
  // Uniting [a, b] with [b, c] gives [a, b, c]; the search is linear, so long lists cost a pass
  // per entry.
  if (std::ranges::find(into, entry) == into.end()) into.push_back(entry);
}

template <class T>
void unite_sets(NodeSets<T>& into, const NodeSets<T>& other) {
  // Uniting a set with itself adds nothing, so shared contents need no walk.
  if (into.shares_contents_with(other)) return;
  for (const auto& [node, set] : other) into.unite(node, set);
}

}  // namespace

bool same_tree(const NormalizedTree& a, const NormalizedTree& b) {
  if (&a == &b) return true;
  if (a.size() != b.size() || a.root() != b.root()) return false;
  // Ids run from 0 to size - 1, so the size check above keeps `n` valid in `b`; equal nodes
  // numbered differently do not match.
  for (NodeId n = 0; n < a.size(); ++n)
    if (!same_node(a, b, n)) return false;
  return true;
}

bool same_tree(const SharedTree& a, const SharedTree& b) {
  if (a == b) return true;
  // Two nulls were already equal above; here one null means unequal, and neither is dereferenced
  // below.
  if (!a || !b) return false;
  return same_tree(*a, *b);
}

bool same_delta(const kernel::delta::RevisionDelta& a, const kernel::delta::RevisionDelta& b) {
  return a.base == b.base && a.revision == b.revision && a.correspondence == b.correspondence && a.edits == b.edits &&
         a.successors == b.successors;
}

bool operator==(const PartitionObservation& a, const PartitionObservation& b) {
  return a.partition == b.partition && same_delta(a.delta, b.delta) && same_tree(a.base_tree, b.base_tree) &&
         same_tree(a.revision_tree, b.revision_tree);
}

void unite_state(SemanticMergeComputation& into, const SemanticMergeComputation& other) {
  for (const ContributorDelta& d : other.contributor_deltas) push_unique(into.contributor_deltas, d);
  for (const SharedFactEvidence& e : other.merge_evidence) push_unique(into.merge_evidence, e);
  for (const SemanticConflict& c : other.conflicts) push_unique(into.conflicts, c);
  for (const HandlerResolutionRecord& r : other.handler_resolutions) push_unique(into.handler_resolutions, r);
  for (const std::string& id : other.resolved_conflict_ids) push_unique(into.resolved_conflict_ids, id);
  for (const ExactSelection& s : other.exact_selections) push_unique(into.exact_selections, s);
  for (const FileSelection& s : other.file_selections) address_patch::push_unique_path_entry(into.file_selections, s);
  for (const auto& [key, lineage] : other.lineage) {
    auto [it, inserted] = into.lineage.try_emplace(key, lineage);
    // A fresh entry already holds all of `lineage`. Over a different tree the same node id may
    // name another node, so the sets stay apart and the existing entry is kept.
    if (inserted || !same_tree(it->second.tree, lineage.tree)) continue;
    unite_sets(it->second.node_contributors, lineage.node_contributors);
    unite_sets(it->second.node_origins, lineage.node_origins);
  }
}

}  // namespace kelm::merge::structured::tree_kernel
