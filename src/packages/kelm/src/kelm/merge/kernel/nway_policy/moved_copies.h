#pragma once
// Where revisions hold one node at different places: the revisions that deleted a base node may
// hold a copy of it (the same subtree, matched to no base node) below the nearest ancestor they
// kept, as a mod that wraps a condition in a new `OR` does; and a condition two mods add may stand
// right under a block in one and as an alternative of a new OR in it in the other.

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

  // True when `member`, a node of a class no base node belongs to, stands right under a block
  // (not an OR, NOT or NOR) whose node in a revision the class lacks holds an OR with a copy of
  // it among the alternatives: kept in both places, that alternative would be dead.
  bool added_as_alternative_elsewhere(RevisionNode member);

 private:
  // The first eight digest bytes of the inserted nodes below one node of one revision, sorted.
  const std::vector<std::uint64_t>& inserted_below(RevisionId revision, tree::NodeId node);
  bool holds_copy(tree::NodeId base_node, RevisionId revision);

  const nway::RevisionTrees& trees_;
  const class_mapping::RevisionClassMapping& mapping_;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> inserted_;
};

}  // namespace kelm::merge::kernel::nway_policy
