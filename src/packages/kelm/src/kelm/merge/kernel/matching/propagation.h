#pragma once
// Propagation of matches from matched pairs to their children where the correspondence is
// unambiguous: single children of single-child nodes, children with a `Parent`-scoped key
// unique on both sides, children with a (label, signature) unique on both sides; and the
// ambiguities of children that share a (label, signature) but stay unpaired. Change cursors over
// the matching's log let repeated calls revisit only the pairs around what changed.

#include <cstddef>
#include <vector>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

struct ChangeCursor {
  std::size_t position = 0;
  // Left nodes seen since the last call, each once; sorted when taken.
  std::vector<NodeId> dirty;
  std::vector<bool> is_dirty;
  bool started = false;

  // First call: every pair. Later calls: the pairs of the left nodes touched since, their parents,
  // and the left counterparts of the parents of touched right nodes.
  std::vector<MatchPair> take_pairs(const tree::NormalizedTree& left, const tree::NormalizedTree& right,
                                    const Matching& m);
};

// The two cursors of one matching run: single children use the first, unique keys the second.
struct ChangeCursors {
  ChangeCursor single_children;
  ChangeCursor unique_keys;
};

void propagate_single_children(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                               ChangeCursors& cursors);
void match_unique_parent_keys(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                              ChangeCursors& cursors);
void match_unique_signatures(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                             ChangeCursors& cursors);
void record_signature_ambiguities(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m);

}  // namespace kelm::merge::kernel::matching
