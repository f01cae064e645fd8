/*
 * Turns tree errors into text in two forms: a sentence for messages and a debug form with variant
 * and field names. Both switch on the kind and read only the fields which that kind fills.
 */
#include "kelm/merge/kernel/tree/tree_error.h"

#include <fmt/format.h>

#include <ostream>

namespace kelm::merge::kernel::tree {

std::ostream& operator<<(std::ostream& os, NodeIdDebug n) { return os << "NodeId(" << n.id << ")"; }

std::string TreeError::display() const {
  switch (kind) {
    case Kind::TooManyNodes:
      return "normalized tree contains too many nodes";
    case Kind::InvalidChildCardinality:
      return fmt::format("node `{}` requires exactly one child, found {}", label, actual);
    case Kind::UnknownNode:
      return fmt::format("node NodeId({}) is outside the normalized tree", node);
  }
  // Reached only if the kind holds a value outside the enumerators.
  return {};
}

std::ostream& operator<<(std::ostream& os, const TreeError& e) {
  switch (e.kind) {
    case TreeError::Kind::TooManyNodes:
      return os << "TooManyNodes";
    case TreeError::Kind::InvalidChildCardinality:
      return os << "InvalidChildCardinality { kind: \"" << e.label << "\", actual: " << e.actual << " }";
    case TreeError::Kind::UnknownNode:
      // The id goes through its debug wrapper, giving UnknownNode(NodeId(7)) for node 7.
      return os << "UnknownNode(" << NodeIdDebug{e.node} << ")";
  }
  return os;
}

}  // namespace kelm::merge::kernel::tree
