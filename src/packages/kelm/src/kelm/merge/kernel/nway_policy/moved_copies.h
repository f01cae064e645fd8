#pragma once
// Whether the revisions that deleted a base node moved it instead: each holds a copy of the node
// (the same subtree, matched to no base node) below the nearest ancestor it kept, as a mod that
// wraps a condition in a new `OR` or puts it under another block does.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kelm/merge/kernel/nway/revision_trees.h"

namespace kelm::merge::kernel::nway_policy {

class MovedCopies {
 public:
  MovedCopies(const nway::RevisionTrees& trees, const class_mapping::RevisionClassMapping& mapping)
      : trees_(trees), mapping_(mapping) {}

  // True when every revision of `deleted_by` (at least one) holds such a copy of `base_node`.
  bool moved_by_every_deleter(tree::NodeId base_node, std::span<const RevisionId> deleted_by);

 private:
  // The first eight digest bytes of the inserted nodes below one node of one revision, sorted.
  const std::vector<std::uint64_t>& inserted_below(RevisionId revision, tree::NodeId node);
  bool holds_copy(tree::NodeId base_node, RevisionId revision);

  const nway::RevisionTrees& trees_;
  const class_mapping::RevisionClassMapping& mapping_;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> cache_;
};

}  // namespace kelm::merge::kernel::nway_policy
