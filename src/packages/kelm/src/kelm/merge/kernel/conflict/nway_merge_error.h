/*
 * Describes why a merge, or a decision applied to it, was refused. An error is a plain value: a
 * kind plus the few fields that belong to that kind, built by the factory functions and read back
 * by display. Fields foreign to the kind keep their defaults, so the defaulted comparison finds
 * two errors equal when kind and relevant details agree.
 */
#pragma once
// The errors of the N-way merge and of applying conflict decisions to it.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/tree/tree_error.h"

namespace kelm::merge::kernel::conflict {

// A selected source is not a candidate of its conflict.
struct ConflictResolutionError {
  ConflictOrigin source;
  // The id of the conflict for which the source was refused.
  ConflictNodeId conflict{};

  std::string display() const;
  friend bool operator==(const ConflictResolutionError&, const ConflictResolutionError&) = default;
};

// A tagged record rather than a variant: kind says which of the fields below carry meaning, as
// noted beside each of them.
struct NWayMergeError {
  enum class Kind : std::uint8_t {
    NoRevisions,
    BaseRevisionGiven,
    DuplicateRevision,
    DeadBaseRoot,
    StaleInput,
    UnknownSource,
    IncompatibleSelections,
    Tree,
  };

  Kind kind = Kind::NoRevisions;
  RevisionId revision = 0;      // DuplicateRevision
  ConflictNodeId conflict{};    // StaleInput, UnknownSource, IncompatibleSelections
  MergeInputId input;           // StaleInput
  ConflictOrigin source;        // UnknownSource
  tree::TreeError tree;         // Tree

  // Relies on NoRevisions being the default of kind; a new default would silently change what this
  // returns.
  static NWayMergeError no_revisions() { return {}; }
  static NWayMergeError base_revision_given() { return {.kind = Kind::BaseRevisionGiven}; }
  static NWayMergeError duplicate_revision(RevisionId r) { return {.kind = Kind::DuplicateRevision, .revision = r}; }
  static NWayMergeError dead_base_root() { return {.kind = Kind::DeadBaseRoot}; }
  static NWayMergeError stale_input(const ConflictNodeId& id, const MergeInputId& input) {
    // Designated initializers must follow declaration order, so moving the fields of the struct
    // around breaks these factories.
    return {.kind = Kind::StaleInput, .conflict = id, .input = input};
  }
  static NWayMergeError unknown_source(const ConflictNodeId& id, const ConflictOrigin& source) {
    return {.kind = Kind::UnknownSource, .conflict = id, .source = source};
  }
  static NWayMergeError incompatible_selections(const ConflictNodeId& id) {
    return {.kind = Kind::IncompatibleSelections, .conflict = id};
  }
  static NWayMergeError from_tree(tree::TreeError e) { return {.kind = Kind::Tree, .tree = std::move(e)}; }

  std::string display() const;
  friend bool operator==(const NWayMergeError&, const NWayMergeError&) = default;
};

std::ostream& operator<<(std::ostream& os, const ConflictResolutionError& e);
std::ostream& operator<<(std::ostream& os, const NWayMergeError& e);

}  // namespace kelm::merge::kernel::conflict
