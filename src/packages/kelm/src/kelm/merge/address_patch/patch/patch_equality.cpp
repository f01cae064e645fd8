/*
 * Decides whether two patches agree by first requiring the same variant and the same path, then
 * passing both to a visitor that compares the remaining fields. Keys and occurrences must match
 * exactly, while values and whole statements go through the loose comparison.
 */
#include "kelm/merge/address_patch/patch/patch_equality.h"

#include <variant>

#include "kelm/game/eu4/script/value_comparison.h"

namespace kelm::merge::address_patch::patch {

namespace {

bool values_loosely_equal(const AstValue& a, const AstValue& b) { return values_equal(a, b, false); }

struct LoosePatchEquality {
  bool operator()(const SetValue& a, const SetValue& b) const {
    return a.key == b.key && values_loosely_equal(a.old_value, b.old_value) &&
           values_loosely_equal(a.new_value, b.new_value);
  }
  bool operator()(const RemoveNode& a, const RemoveNode& b) const {
    return a.key == b.key && statement_equal_loose(a.removed, b.removed);
  }
  bool operator()(const InsertNode& a, const InsertNode& b) const {
    return a.key == b.key && statement_equal_loose(a.statement, b.statement);
  }
  bool operator()(const ReplaceBlock& a, const ReplaceBlock& b) const {
    return a.key == b.key && statement_equal_loose(a.old_statement, b.old_statement) &&
           statement_equal_loose(a.new_statement, b.new_statement);
  }
  // The occurrence counts as well as the value: the same value appended at two different places of
  // a list is not agreement.
  bool operator()(const AppendListItem& a, const AppendListItem& b) const {
    return a.key == b.key && a.target_occurrence == b.target_occurrence && values_loosely_equal(a.value, b.value);
  }
  bool operator()(const RemoveListItem& a, const RemoveListItem& b) const {
    return a.key == b.key && a.source_occurrence == b.source_occurrence && values_loosely_equal(a.value, b.value);
  }
  // Block items carry no key, and the path was compared before the visit, so the value is what is
  // left to compare.
  bool operator()(const AppendBlockItem& a, const AppendBlockItem& b) const {
    return values_loosely_equal(a.value, b.value);
  }
  bool operator()(const RemoveBlockItem& a, const RemoveBlockItem& b) const {
    return values_loosely_equal(a.value, b.value);
  }
  bool operator()(const Rename&, const Rename&) const { return false; }
  // std::visit must compile for each pair of alternatives; the index check before the visit keeps
  // mixed pairs from arriving here at run time.
  template <typename A, typename B>
  bool operator()(const A&, const B&) const {
    return false;
  }
};

}  // namespace

bool patches_equal(const ClausewitzPatch& a, const ClausewitzPatch& b) {
  if (a.index() != b.index() || patch_path(a) != patch_path(b)) return false;
  return std::visit(LoosePatchEquality{}, a, b);
}

}  // namespace kelm::merge::address_patch::patch
