/*
 * Marks the nodes of top-level copies that a revision adds beside the base's, then clears a
 * matching between two revisions of whatever touches them. `inserted_copy_nodes` reads one base
 * matching and yields a mask by node id; the caller builds one per revision and hands both to
 * `keep_inserted_copies_apart`. An empty mask means that the side has no inserted copy.
 */
#include "kelm/merge/kernel/matching/inserted_copies.h"

#include <algorithm>
#include <optional>

namespace kelm::merge::kernel::matching {

using tree::NormalizedTree;

namespace {

// The one key that every top-level node of the tree carries; none when the top level is empty
// or mixes keys.
std::optional<tree::SemanticKeyRef> repeated_copies_key(const NormalizedTree& t) {
  std::optional<tree::SemanticKeyRef> only;
  for (const NodeId child : t.children(t.root())) {
    const auto key = t.semantic_key(child);
    if (!key || (only && *only != *key)) return std::nullopt;
    only = key;
  }
  return only;
}

// The size test lets an empty mask answer false for every node, so one side may have no mask.
bool in_inserted_copy(const std::vector<bool>& mask, NodeId node) { return node < mask.size() && mask[node]; }

}  // namespace

std::vector<bool> inserted_copy_nodes(const NormalizedTree& base, const NormalizedTree& revision,
                                      const Matching& base_matching) {
  std::vector<bool> mask;
  const auto key = repeated_copies_key(base);
  if (!key || revision.children(revision.root()).size() < 2 || repeated_copies_key(revision) != key) return mask;
  for (const NodeId copy : revision.children(revision.root())) {
    if (base_matching.left_for_right(copy)) continue;
    if (mask.empty()) mask.assign(revision.size(), false);
    // A subtree is a contiguous run of ids: copy 4 with 3 descendants marks 4 to 7.
    std::fill_n(mask.begin() + copy, std::size_t{revision.descendant_count(copy)} + 1, true);
  }
  return mask;
}

void keep_inserted_copies_apart(Matching& between, const std::vector<bool>& left_inserted,
                                const std::vector<bool>& right_inserted) {
  if (left_inserted.empty() && right_inserted.empty()) return;
  between.remove_pairs_if([&](const MatchPair& p) {
    return in_inserted_copy(left_inserted, p.left) || in_inserted_copy(right_inserted, p.right);
  });
  auto& records = between.ambiguities.records;
  std::erase_if(records, [&](const Ambiguity& a) { return in_inserted_copy(left_inserted, a.left); });
  for (Ambiguity& a : records)
    std::erase_if(a.candidates, [&](NodeId c) { return in_inserted_copy(right_inserted, c); });
  std::erase_if(records, [](const Ambiguity& a) { return a.candidates.empty(); });
  // Must come last: the index and both node sets still hold the records and candidates erased
  // above.
  between.ambiguities.rebuild_indexes();
}

}  // namespace kelm::merge::kernel::matching
