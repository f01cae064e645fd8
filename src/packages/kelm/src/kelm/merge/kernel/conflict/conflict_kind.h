#pragma once
// The kind of a conflict that the N-way merge kernel raises; one byte, stable codes.

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace kelm::merge::kernel::conflict {

enum class ConflictKind : std::uint8_t {
  AmbiguousMatch = 0,
  InsertInsert = 1,
  DeleteModify = 2,
  MoveMove = 3,
  Ordering = 4,
  ValueSlot = 5,
  DuplicateSignature = 6,
  Policy = 7,
  // The merge decided but could not write its result: kelm's own failure, not the inputs'.
  Render = 8,
};

std::string_view conflict_kind_name(ConflictKind kind);
std::ostream& operator<<(std::ostream& os, ConflictKind kind);

}  // namespace kelm::merge::kernel::conflict
