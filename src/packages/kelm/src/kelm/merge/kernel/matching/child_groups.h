#pragma once
// Children of one matched node grouped by `Parent`-scoped key or by (label, signature), skipping
// the children that are unavailable on their side (matched, or named by an ambiguity).

#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

enum class Side : std::uint8_t { Left, Right };

bool unavailable(const Matching& m, Side side, NodeId n);

// The available children of one node by `Parent`-scoped key, in key order; members keep child
// order. Built from one sorted list, since it runs for every matched pair in several phases.
class KeyGroups {
 public:
  struct Group {
    tree::SemanticKeyRef key;
    // The key occurs on two or more `Parent`-scoped children, matched or not.
    bool repeated = false;
    std::span<const NodeId> members;
  };

  KeyGroups() = default;
  KeyGroups(KeyGroups&&) = default;
  KeyGroups& operator=(KeyGroups&&) = default;
  KeyGroups(const KeyGroups&) = delete;
  KeyGroups& operator=(const KeyGroups&) = delete;

  bool empty() const { return groups_.empty(); }
  const std::vector<Group>& groups() const { return groups_; }
  const Group* find(const tree::SemanticKeyRef& key) const;

 private:
  friend KeyGroups group_by_parent_key(const tree::NormalizedTree&, const Matching&, Side, NodeId);
  std::vector<NodeId> members_;  // the spans point here
  std::vector<Group> groups_;
};
KeyGroups group_by_parent_key(const tree::NormalizedTree& t, const Matching& m, Side side, NodeId parent);

using SignatureKey = std::pair<std::string_view, std::string_view>;
std::map<SignatureKey, std::vector<NodeId>> group_by_signature(const tree::NormalizedTree& t, const Matching& m,
                                                                Side side, NodeId parent);

}  // namespace kelm::merge::kernel::matching
