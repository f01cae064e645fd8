#pragma once
// What the N-way merge decides per class: the selected source, the merged parent and child list,
// the evidence that explains each decision, and the conflicts it could not settle.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"
#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/revision_id.h"

namespace kelm::merge::kernel::nway_policy {

using class_mapping::ClassId;

// A merged scalar value that replaces the selected node's value.
struct OverrideNode {
  std::vector<std::string> key_path;
  std::vector<std::pair<RevisionId, std::string>> contributions;
  std::string value;
  friend bool operator==(const OverrideNode&, const OverrideNode&) = default;
};

struct ClassSelection {
  std::vector<ClassId> children;
  std::optional<OverrideNode> override_node;
  std::optional<ClassId> parent;
  RevisionNodeSet candidates;
  // Absent: the class is deleted from the merged tree.
  std::optional<RevisionNode> source;
  // The class's child list is taken verbatim from this revision.
  std::optional<RevisionId> child_order_revision;
  // The source's whole subtree stands for the class; its children are not merged one by one.
  bool subtree = false;
  friend bool operator==(const ClassSelection&, const ClassSelection&) = default;
};

struct SelectedEvidence {
  RevisionNode source;
  friend bool operator==(const SelectedEvidence&, const SelectedEvidence&) = default;
};
struct MergedEvidence {
  std::string text;
  friend bool operator==(const MergedEvidence&, const MergedEvidence&) = default;
};
struct DeletedEvidence {
  std::vector<RevisionId> revisions;
  RevisionNode base;
  friend bool operator==(const DeletedEvidence&, const DeletedEvidence&) = default;
};
struct ChildListEvidence {
  friend bool operator==(const ChildListEvidence&, const ChildListEvidence&) = default;
};

using EvidencePayload = std::variant<SelectedEvidence, MergedEvidence, DeletedEvidence, ChildListEvidence>;

// Kind and reason codes of evidence records.
namespace evidence_code {
inline constexpr std::uint8_t kKindAgreed = 1;
inline constexpr std::uint8_t kKindConverged = 2;
inline constexpr std::uint8_t kKindPolicy = 3;
inline constexpr std::uint8_t kKindStructural = 5;
inline constexpr std::uint8_t kKindDecision = 6;

inline constexpr std::uint8_t kReasonNone = 0;
inline constexpr std::uint8_t kReasonDeletionUntouched = 1;
inline constexpr std::uint8_t kReasonDeletionChanged = 2;
inline constexpr std::uint8_t kReasonRepair = 3;
inline constexpr std::uint8_t kReasonSubtree = 4;
inline constexpr std::uint8_t kReasonDecidedOrder = 5;
inline constexpr std::uint8_t kReasonResolvedNode = 6;
inline constexpr std::uint8_t kReasonMergedValue = 7;
inline constexpr std::uint8_t kReasonMovedOrReordered = 8;
inline constexpr std::uint8_t kReasonExactDecision = 9;
}  // namespace evidence_code

struct MergeEvidence {
  EvidencePayload payload;
  RevisionNodeSet candidates;
  ClassId class_id = 0;
  std::uint8_t kind = 0;
  std::uint8_t reason = 0;
  friend bool operator==(const MergeEvidence&, const MergeEvidence&) = default;
};

struct NWaySelectionState {
  std::vector<MergeEvidence> evidence;
  std::vector<conflict::Conflict> conflicts;
  class_mapping::ClassTable<ClassSelection> selections;  // one per live class
  std::set<ClassId> covered;
};

// The class mapping of a merge with each live class's change summary.
struct NWayContext {
  const class_mapping::RevisionClassMapping& mapping;
  const class_mapping::ClassTable<class_mapping::ClassChangeSummary>& summaries;
};

// The revisions of a merge other than the base, in revision order.
using RevisionList = std::vector<std::pair<const tree::NormalizedTree*, RevisionId>>;

}  // namespace kelm::merge::kernel::nway_policy
