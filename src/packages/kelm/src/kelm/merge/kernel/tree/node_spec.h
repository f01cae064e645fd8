#pragma once
// The recursive specification from which a normalized tree is built; it owns its children.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/kernel/tree/semantic_key.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::kernel::tree {

// Children of a `Commutative` node form a multiset: digests and equivalence ignore their order.
enum class ChildOrder : std::uint8_t { Ordered = 0, Commutative = 1 };
enum class ChildCardinality : std::uint8_t { Any = 0, ExactlyOne = 1 };

struct NodeSpec {
  std::string label;
  std::vector<NodeSpec> children;
  std::optional<std::string> value;
  std::optional<SemanticKey> semantic_key;
  std::optional<std::string> signature;
  ChildOrder child_order = ChildOrder::Ordered;
  ChildCardinality child_cardinality = ChildCardinality::Any;
  // Set only when this description repeats, field for field and child for child, a node of a
  // tree already built (a merged node taken whole from one source): that node's digest is then
  // the right one, so the builder reuses it instead of hashing the whole subtree again.
  std::optional<platform::hash::Blake3Digest> digest;

  // The signature stays absent; callers that need one set it afterwards.
  static NodeSpec make(std::string_view label, std::optional<std::string> value,
                       std::optional<SemanticKey> semantic_key, ChildOrder order, ChildCardinality cardinality,
                       std::vector<NodeSpec> children) {
    return NodeSpec{std::string(label), std::move(children), std::move(value), std::move(semantic_key),
                    std::nullopt, order, cardinality};
  }
};

}  // namespace kelm::merge::kernel::tree
