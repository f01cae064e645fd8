#pragma once
// Classes of matched nodes across all revisions of an N-way merge: every matched pair joins the
// classes of its nodes unless that would give one class two nodes of one revision (such pairs are
// refused and listed). A class that holds a base node keeps that node's index as its id.

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/class_mapping/class_table.h"
#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/revision_id.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::class_mapping {

// The node of each revision in a class, in ascending revision order. A class holds at most one
// node per revision, a handful in all: a sorted array, one allocation per class.
class ClassMembers {
 public:
  using value_type = std::pair<RevisionId, std::uint32_t>;

  ClassMembers() = default;
  ClassMembers(std::initializer_list<value_type> members) {
    for (const auto& [revision, node] : members) emplace(revision, node);
  }

  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }
  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }

  std::optional<std::uint32_t> get(RevisionId revision) const {
    const auto it = position(revision);
    return it != members_.end() && it->first == revision ? std::optional(it->second) : std::nullopt;
  }
  // Keeps the node present for the revision, as std::map does.
  bool emplace(RevisionId revision, std::uint32_t node) {
    const auto it = position(revision);
    if (it != members_.end() && it->first == revision) return false;
    members_.insert(it, {revision, node});
    return true;
  }
  std::uint32_t& operator[](RevisionId revision) {
    emplace(revision, 0);
    return position(revision)->second;
  }

  friend bool operator==(const ClassMembers&, const ClassMembers&) = default;

 private:
  std::vector<value_type>::const_iterator position(RevisionId revision) const {
    return std::lower_bound(members_.begin(), members_.end(), revision,
                            [](const value_type& m, RevisionId r) { return m.first < r; });
  }
  std::vector<value_type>::iterator position(RevisionId revision) {
    return std::lower_bound(members_.begin(), members_.end(), revision,
                            [](const value_type& m, RevisionId r) { return m.first < r; });
  }

  std::vector<value_type> members_;
};

struct RevisionClass {
  ClassMembers members;
  ClassId id = 0;

  std::optional<std::uint32_t> get(RevisionId revision) const { return members.get(revision); }
  friend bool operator==(const RevisionClass&, const RevisionClass&) = default;
};

struct ClassChangeSummary {
  std::vector<RevisionId> deleted_by;
  RevisionNodeSet present;
  RevisionNodeSet modified;
  RevisionNodeSet moved;
  RevisionNodeSet reordered;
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
