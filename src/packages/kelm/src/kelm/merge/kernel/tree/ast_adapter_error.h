/*
 * Carries one failure as a tagged record, where kind says which payload member has meaning and the
 * others stay default-constructed. The factories set tag and payload together, and display() reads
 * just the payload that the tag selects. Equality compares the unused members too.
 */
#pragma once
// The error of lowering statements into normalized trees and rendering trees back.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "kelm/merge/kernel/conflict/nway_merge_error.h"
#include "kelm/merge/kernel/tree/tree_error.h"

namespace kelm::merge::kernel::tree {

struct AstAdapterError {
  enum class Kind : std::uint8_t { Tree, Merge, InvalidTree, DuplicateGuard, UnprovableStructure };

  Kind kind = Kind::Tree;
  TreeError tree;                   // Tree
  conflict::NWayMergeError merge;   // Merge
  std::string detail;               // every other variant

  // The braces follow the declaration order kind, tree, merge, detail, so reordering the members
  // means changing each factory with them.
  static AstAdapterError from_tree(TreeError e) { return {Kind::Tree, std::move(e), {}, {}}; }
  static AstAdapterError from_merge(conflict::NWayMergeError e) { return {Kind::Merge, {}, std::move(e), {}}; }
  static AstAdapterError invalid_tree(std::string detail) { return {Kind::InvalidTree, {}, {}, std::move(detail)}; }
  static AstAdapterError duplicate_guard(std::string detail) {
    return {Kind::DuplicateGuard, {}, {}, std::move(detail)};
  }
  static AstAdapterError unprovable_structure(std::string detail) {
    return {Kind::UnprovableStructure, {}, {}, std::move(detail)};
  }

  std::string display() const;
  friend bool operator==(const AstAdapterError&, const AstAdapterError&) = default;
};

std::ostream& operator<<(std::ostream& os, const AstAdapterError& e);

}  // namespace kelm::merge::kernel::tree
