#pragma once
// Children of one matched node grouped by `Parent`-scoped key or by (label, signature), skipping
// the children that are unavailable on their side (matched, or named by an ambiguity).

#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "merge/kernel/matching/matching.h"
#include "merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

enum class Side : std::uint8_t { Left, Right };

bool unavailable(const Matching& m, Side side, NodeId n);

struct KeyGroups {
  std::map<tree::SemanticKeyRef, std::vector<NodeId>> groups;
  // Keys that occur on two or more `Parent`-scoped children, matched or not.
  std::set<tree::SemanticKeyRef> repeated;
};
KeyGroups group_by_parent_key(const tree::NormalizedTree& t, const Matching& m, Side side, NodeId parent);

using SignatureKey = std::pair<std::string_view, std::string_view>;
std::map<SignatureKey, std::vector<NodeId>> group_by_signature(const tree::NormalizedTree& t, const Matching& m,
                                                                Side side, NodeId parent);

}  // namespace kelm::merge::kernel::matching
