#pragma once
// The error of building and addressing normalized trees.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kelm::merge::kernel::tree {

using NodeId = std::uint32_t;

// Debug form: NodeId(7).
struct NodeIdDebug {
  NodeId id;
};
std::ostream& operator<<(std::ostream& os, NodeIdDebug n);

struct TreeError {
  enum class Kind : std::uint8_t { TooManyNodes, InvalidChildCardinality, UnknownNode };

  Kind kind = Kind::TooManyNodes;
  std::string label;        // InvalidChildCardinality: the offending node's label
  std::uint64_t actual = 0;  // InvalidChildCardinality: its number of children
  NodeId node = 0;           // UnknownNode

  static TreeError too_many_nodes() { return {}; }
  static TreeError invalid_child_cardinality(std::string label, std::uint64_t actual) {
    return {Kind::InvalidChildCardinality, std::move(label), actual, 0};
  }
  static TreeError unknown_node(NodeId id) { return {Kind::UnknownNode, {}, 0, id}; }

  std::string display() const;
  friend bool operator==(const TreeError&, const TreeError&) = default;
};

// Debug form after the variant and field names.
std::ostream& operator<<(std::ostream& os, const TreeError& e);

}  // namespace kelm::merge::kernel::tree
