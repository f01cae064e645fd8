/*
 * Renders a lowering error as text: a prefix chosen by kind, then the wrapped error's own display
 * text or the detail string.
 */
#include "kelm/merge/kernel/tree/ast_adapter_error.h"

#include <ostream>

namespace kelm::merge::kernel::tree {

std::string AstAdapterError::display() const {
  switch (kind) {
    case Kind::Tree:
      return "normalized tree error: " + tree.display();
    case Kind::Merge:
      return "normalized tree merge error: " + merge.display();
    case Kind::InvalidTree:
      return "invalid Clausewitz merge tree: " + detail;
    case Kind::DuplicateGuard:
      return "duplicate Clausewitz control-flow guard: " + detail;
    case Kind::UnprovableStructure:
      return "unprovable Clausewitz control-flow structure: " + detail;
  }
  // Reached when kind holds a value outside the enumerators, which displays as empty text.
  return {};
}

std::ostream& operator<<(std::ostream& os, const AstAdapterError& e) { return os << e.display(); }

}  // namespace kelm::merge::kernel::tree
