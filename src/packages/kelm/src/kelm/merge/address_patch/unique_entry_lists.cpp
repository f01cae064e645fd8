/*
 * Appends to two kinds of list: a file selection after a linear search for an equal one, a
 * conflict after binding it to its inputs.
 */
#include "kelm/merge/address_patch/unique_entry_lists.h"

#include <algorithm>

namespace kelm::merge::address_patch {

using structured::tree_kernel::FileSelection;

void push_unique_path_entry(std::vector<FileSelection>& entries, FileSelection entry) {
  if (std::ranges::find(entries, entry) == entries.end()) entries.push_back(std::move(entry));
}

void record_bound_conflict(std::vector<kernel::conflict::BoundConflict>& bound_conflicts,
                           const std::map<kernel::RevisionId, kernel::MergeInputId>& inputs,
                           kernel::conflict::Conflict conflict) {
  // Map iteration ascends by revision id, so the order of the inputs does not depend on when they
  // were inserted.
  std::vector<kernel::MergeInputId> in_key_order;
  in_key_order.reserve(inputs.size());
  for (const auto& [revision, input] : inputs) in_key_order.push_back(input);
  bound_conflicts.push_back(kernel::conflict::bind_conflict_to_inputs(std::move(conflict), in_key_order));
}

}  // namespace kelm::merge::address_patch
