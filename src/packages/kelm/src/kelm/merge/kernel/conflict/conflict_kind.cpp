/*
 * Gives each conflict kind its lower-case text name, which the stream operator prints as well.
 */
#include "kelm/merge/kernel/conflict/conflict_kind.h"

#include <ostream>

namespace kelm::merge::kernel::conflict {

std::string_view conflict_kind_name(ConflictKind kind) {
  // Without a default label, compilers can warn when a new kind has no case. The return after the
  // switch serves values that match no enumerator, such as a byte cast to the enum.
  switch (kind) {
    case ConflictKind::AmbiguousMatch:
      return "ambiguous_match";
    case ConflictKind::InsertInsert:
      return "insert_insert";
    case ConflictKind::DeleteModify:
      return "delete_modify";
    case ConflictKind::MoveMove:
      return "move_move";
    case ConflictKind::Ordering:
      return "ordering";
    case ConflictKind::ValueSlot:
      return "value_slot";
    case ConflictKind::DuplicateSignature:
      return "duplicate_signature";
    case ConflictKind::Policy:
      return "policy";
    case ConflictKind::Render:
      return "render";
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& os, ConflictKind kind) { return os << conflict_kind_name(kind); }

}  // namespace kelm::merge::kernel::conflict
