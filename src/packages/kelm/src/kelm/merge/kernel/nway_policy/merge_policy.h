#pragma once
// The questions the N-way merge asks a content family's merge policy where revisions disagree,
// with the contexts it answers from and the answers it may give.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kelm/merge/kernel/conflict/conflict_kind.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::nway_policy {

// What one member node of a class contributes; borrows from its tree for one class step.
struct ClassContribution {
  std::uint32_t node = 0;
  RevisionId revision = 0;
  const tree::NormalizedTree* tree = nullptr;
  std::optional<tree::NodeId> parent;
  tree::NodeId node_ref = 0;
  // Differs from the base node in its own fields (children aside), or has no base node.
  bool content_changed = false;
  bool modified = false;
  bool moved = false;
  bool reordered = false;
  // Sits under a parent whose content differs from the base node's parent.
  bool parent_changed = false;
};

struct NWayClassContext {
  std::vector<ClassContribution> contributions;  // non-base members, in revision order
  std::optional<ClassContribution> base;
  // Without a base member: the base node whose value the revisions moved to this class's place.
  std::optional<ClassContribution> moved_from;
  ClassId class_id = 0;
  conflict::ConflictKind kind = conflict::ConflictKind::Policy;
};

struct NWayDeletionContext {
  std::vector<RevisionId> deleted_by;
  std::vector<ClassContribution> contributions;
  std::optional<ClassContribution> base;
  ClassId class_id = 0;
  conflict::ConflictKind kind = conflict::ConflictKind::Policy;
  // The base node's parent survives in every revision.
  bool parent_everywhere = false;
  // A deleting revision put a node with a kept node's label where the deleted one stood.
  bool replaced_in_place = false;
  // Every deleting revision holds the node unchanged elsewhere below the block that held it: it
  // moved the node (wrapped it in a new block, put it under another parent) and removed nothing.
  bool moved_by_deleters = false;
};

struct DeleteUndecided {
  friend bool operator==(const DeleteUndecided&, const DeleteUndecided&) = default;
};
struct KeepChanges {
  friend bool operator==(const KeepChanges&, const KeepChanges&) = default;
};
struct SelectRevision {
  RevisionId revision = 0;
  friend bool operator==(const SelectRevision&, const SelectRevision&) = default;
};
struct Declined {
  std::string text;
  friend bool operator==(const Declined&, const Declined&) = default;
};
using DeleteResolution = std::variant<DeleteUndecided, KeepChanges, SelectRevision, Declined>;

struct Unresolved {
  friend bool operator==(const Unresolved&, const Unresolved&) = default;
};
struct KeepSelected {
  friend bool operator==(const KeepSelected&, const KeepSelected&) = default;
};
struct MergedValue {
  std::string text;
  friend bool operator==(const MergedValue&, const MergedValue&) = default;
};
using DivergenceResolution = std::variant<Unresolved, KeepSelected, SelectRevision, MergedValue>;

// A revision whose whole subtree becomes a class's content. A contested choice is still taken,
// but it drops other revisions' edits, so the merge raises a policy conflict with the message.
struct SubtreeChoice {
  RevisionId revision = 0;
  std::optional<std::string> contest;
  friend bool operator==(const SubtreeChoice&, const SubtreeChoice&) = default;
};

class MergePolicy {
 public:
  virtual ~MergePolicy() = default;
  virtual DeleteResolution resolve_nway_delete(const NWayDeletionContext& context) const = 0;
  virtual std::optional<SubtreeChoice> select_nway_subtree(const NWayClassContext& context) const = 0;
  virtual DivergenceResolution resolve_nway_divergent_node(const NWayClassContext& context) const = 0;
  // The same, although some revisions deleted the class.
  virtual std::optional<RevisionId> select_nway_deleted_subtree(const NWayDeletionContext& context) const = 0;
};

// Decides nothing: the kernel's own rules stand everywhere.
class UndecidedMergePolicy final : public MergePolicy {
 public:
  DeleteResolution resolve_nway_delete(const NWayDeletionContext&) const override { return DeleteUndecided{}; }
  std::optional<SubtreeChoice> select_nway_subtree(const NWayClassContext&) const override { return std::nullopt; }
  DivergenceResolution resolve_nway_divergent_node(const NWayClassContext&) const override { return Unresolved{}; }
  std::optional<RevisionId> select_nway_deleted_subtree(const NWayDeletionContext&) const override {
    return std::nullopt;
  }
};

}  // namespace kelm::merge::kernel::nway_policy
