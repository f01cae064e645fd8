#pragma once
// Classes of matched nodes across all revisions of an N-way merge: every matched pair joins the
// classes of its nodes unless that would give one class two nodes of one revision (such pairs are
// refused and listed). A class that holds a base node keeps that node's index as its id.

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "merge/kernel/class_mapping/class_table.h"
#include "merge/kernel/delta/revision_delta.h"
#include "merge/kernel/matching/matching.h"
#include "merge/kernel/revision_id.h"
#include "merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::class_mapping {

struct RevisionClass {
  std::map<RevisionId, std::uint32_t> members;
  ClassId id = 0;

  std::optional<std::uint32_t> get(RevisionId revision) const {
    const auto it = members.find(revision);
    return it == members.end() ? std::nullopt : std::optional(it->second);
  }
  friend bool operator==(const RevisionClass&, const RevisionClass&) = default;
};

struct ClassChangeSummary {
  std::vector<RevisionId> deleted_by;
  std::set<RevisionNode> present;
  std::set<RevisionNode> modified;
  std::set<RevisionNode> moved;
  std::set<RevisionNode> reordered;
  std::optional<std::uint32_t> base_node;
  friend bool operator==(const ClassChangeSummary&, const ClassChangeSummary&) = default;
};

class RevisionClassMapping {
 public:
  // A live class; a dead or unknown id is a broken invariant.
  const RevisionClass& class_at(ClassId id) const;
  ClassId class_of(RevisionNode node) const;
  std::optional<ClassId> find_class_of(RevisionNode node) const;

  // Slots by class id; absent where the class was joined into a smaller id.
  std::vector<std::optional<RevisionClass>> classes;
  std::vector<std::pair<RevisionNode, RevisionNode>> rejected;
  // Every registered node's class: per revision, by node index (dense, as every node of a
  // registered tree has one).
  std::map<RevisionId, std::vector<ClassId>> node_classes;
};

struct ClassMatching {
  RevisionId left = 0;
  RevisionId right = 0;
  const matching::Matching* matching = nullptr;
};

// `trees`: the base as revision 0 first, then the revisions; `matchings` in ascending order of
// their revision pairs.
RevisionClassMapping build_class_mapping(
    const std::vector<std::pair<RevisionId, const tree::NormalizedTree*>>& trees,
    const std::vector<ClassMatching>& matchings);

// What each revision did to each live class, by class id.
ClassTable<ClassChangeSummary> summarize_class_changes(
    const RevisionClassMapping& mapping, const tree::NormalizedTree& base,
    const std::vector<std::pair<const tree::NormalizedTree*, RevisionId>>& revisions,
    const std::map<RevisionId, delta::RevisionDelta>& deltas);

}  // namespace kelm::merge::kernel::class_mapping
