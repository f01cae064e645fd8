#pragma once
// Two list operations over the states of the tree merge: the union of file selections without
// repeats, and conflicts bound to the merge inputs beside which they are recorded.

#include <map>
#include <vector>

#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/revision_id.h"
#include "kelm/merge/structured/tree_kernel/file_selection.h"

namespace kelm::merge::address_patch {

// Appends `entry` unless an equal one is there; the list keeps the
// order of first appearance and at most one `KeepExisting`.
void push_unique_path_entry(std::vector<structured::tree_kernel::FileSelection>& entries,
                            structured::tree_kernel::FileSelection entry);

// Binds `conflict` to the state's merge inputs (the map's values in key order) and appends it.
void record_bound_conflict(std::vector<kernel::conflict::BoundConflict>& bound_conflicts,
                           const std::map<kernel::RevisionId, kernel::MergeInputId>& inputs,
                           kernel::conflict::Conflict conflict);

}  // namespace kelm::merge::address_patch
