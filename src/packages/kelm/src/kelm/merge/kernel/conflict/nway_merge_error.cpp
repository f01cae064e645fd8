/*
 * Turns the merge errors into one-line messages. Each display method picks the text and fills in
 * ids and sources through the display helpers of the conflict code; the stream operators print
 * exactly what display returns.
 */
#include "kelm/merge/kernel/conflict/nway_merge_error.h"

#include <fmt/format.h>

#include <ostream>

namespace kelm::merge::kernel::conflict {

std::string ConflictResolutionError::display() const {
  return fmt::format("source {} is not a candidate for conflict {}", display_origin(source),
                     display_conflict_id(conflict));
}

std::string NWayMergeError::display() const {
  // Each case reads only the fields that the factory for its kind fills in; the others hold
  // defaults and would print misleading values.
  switch (kind) {
    case Kind::NoRevisions:
      return "an N-way merge requires at least one non-base revision";
    case Kind::BaseRevisionGiven:
      return "revision 0 is reserved for the merge base";
    case Kind::DuplicateRevision:
      return fmt::format("revision {} appears more than once", revision);
    case Kind::DeadBaseRoot:
      return "the merge base root has no live N-way correspondence";
    case Kind::StaleInput:
      return fmt::format("conflict resolution {} references stale merge input {}", display_conflict_id(conflict),
                         display_input(input));
    case Kind::UnknownSource:
      return fmt::format("conflict resolution {} references unknown source node {}", display_conflict_id(conflict),
                         display_origin(source));
    case Kind::IncompatibleSelections:
      return fmt::format("conflict {} has incompatible exact source selections", display_conflict_id(conflict));
    case Kind::Tree:
      // A tree error brings its own text, passed on without a prefix.
      return tree.display();
  }
  // Reached only when kind holds a value outside the enumerators; the message is then empty.
  return {};
}

std::ostream& operator<<(std::ostream& os, const ConflictResolutionError& e) { return os << e.display(); }
std::ostream& operator<<(std::ostream& os, const NWayMergeError& e) { return os << e.display(); }

}  // namespace kelm::merge::kernel::conflict
