#pragma once
// Whether a deleting revision replaced a kept node in place: it inserted, between the same base
// neighbours, a node whose label some keeping revision's node carries, while dropping exactly one
// base sibling with that label there.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/nway_policy/merge_policy.h"

namespace kelm::merge::kernel::nway_policy {

class ReplacementCache {
 public:
  ReplacementCache(const nway::RevisionTrees& trees, const class_mapping::RevisionClassMapping& mapping)
      : trees_(trees), mapping_(mapping) {}

  // `base_node` is the class's base member; `contributions` the keeping revisions' members.
  bool replaced_in_place(tree::NodeId base_node, const std::vector<RevisionId>& deleted_by,
                         const std::vector<ClassContribution>& contributions);

 private:
  // An inserted child of the revision's parent, between the base positions of its nearest
  // neighbours that the base also holds under that parent.
  struct Entry {
    std::optional<std::size_t> lower;
    std::optional<std::size_t> upper;
    std::string label;
    bool unique = false;
    friend bool operator==(const Entry& a, const Entry& b) {
      return a.lower == b.lower && a.upper == b.upper && a.label == b.label;
    }
  };
  struct KeyHash {
    std::size_t operator()(std::uint64_t k) const { return std::hash<std::uint64_t>{}(k); }
  };

  const std::vector<Entry>& entries(tree::NodeId base_parent, RevisionId deleting);
  std::vector<Entry> compute(tree::NodeId base_parent, RevisionId deleting) const;

  const nway::RevisionTrees& trees_;
  const class_mapping::RevisionClassMapping& mapping_;
  std::unordered_map<std::uint64_t, std::vector<Entry>, KeyHash> cache_;
};

}  // namespace kelm::merge::kernel::nway_policy
