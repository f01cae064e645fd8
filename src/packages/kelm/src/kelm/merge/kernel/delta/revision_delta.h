#pragma once
// The edit script of one revision against the merge base, read off the two trees and their
// matching: deleted and inserted subtrees (their top nodes only), matched nodes that changed in
// place, changed identity or changed parent, and adjacent siblings whose order the base does not
// already have.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/revision_id.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::delta {

using tree::Digest;

struct NodeIdentity {
  std::optional<tree::SemanticKey> semantic_key;
  std::optional<std::string> value;
  friend bool operator==(const NodeIdentity&, const NodeIdentity&) = default;
};

struct Insert {
  RevisionNode node;
  std::uint64_t position = 0;
  Digest digest{};
  std::optional<RevisionNode> parent;
  friend bool operator==(const Insert&, const Insert&) = default;
};
struct Delete {
  std::optional<RevisionNode> parent;
  RevisionNode node;
  Digest digest{};
  RevisionId revision = 0;
  friend bool operator==(const Delete&, const Delete&) = default;
};
struct Update {
  RevisionNode base;
  RevisionNode revision;
  friend bool operator==(const Update&, const Update&) = default;
};
struct Move {
  std::optional<RevisionNode> base_parent;
  std::optional<RevisionNode> revision_parent;
  RevisionNode base;
  RevisionNode revision;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Rename {
  NodeIdentity before;
  NodeIdentity after;
  RevisionNode base;
  RevisionNode revision;
  friend bool operator==(const Rename&, const Rename&) = default;
};

using DeltaEdit = std::variant<Insert, Delete, Update, Move, Rename>;

struct SuccessorConstraint {
  std::optional<RevisionNode> base_parent;
  RevisionNode parent;
  std::optional<RevisionNode> base_predecessor;
  RevisionNode predecessor;
  std::optional<RevisionNode> base_successor;
  RevisionNode successor;
  friend bool operator==(const SuccessorConstraint&, const SuccessorConstraint&) = default;
};

struct RevisionDelta {
  std::vector<std::pair<RevisionNode, RevisionNode>> correspondence;
  std::vector<DeltaEdit> edits;
  std::vector<SuccessorConstraint> successors;
  MergeInputId base;
  MergeInputId revision;
};

// `matching` has the base on the left and the revision on the right.
RevisionDelta compute_revision_delta(const tree::NormalizedTree& base, RevisionId revision,
                                     const tree::NormalizedTree& revised, const matching::Matching& matching);

}  // namespace kelm::merge::kernel::delta
