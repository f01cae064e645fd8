#pragma once
// The evidence and conflicts of a selection state, reachable per class through positions, so that
// replacing a class's decision touches only its own records. Withdrawn records keep their
// positions until `compact`.

#include <vector>

#include "kelm/merge/kernel/nway_policy/selection_state.h"

namespace kelm::merge::kernel::nway_policy {

class RecordIndex {
 public:
  // Indexes the records already in the state.
  RecordIndex(NWaySelectionState& state, const class_mapping::RevisionClassMapping& mapping);

  void push_evidence(MergeEvidence item);
  // Indexed under the class of every node of its node set.
  void push_conflict(conflict::Conflict c);

  // A new decision for the class: its evidence is withdrawn, and so are its conflicts of the kinds
  // that classification and policy raise (insert_insert, delete_modify, policy).
  void invalidate_class(ClassId c);
  // Withdraws every evidence item of the class and every conflict that involves it.
  void remove_class_records(ClassId c);
  bool has_live_conflict(ClassId c);

  // Drops the withdrawn records from the state, keeping the order of the others.
  void compact();

 private:
  NWaySelectionState& state_;
  const class_mapping::RevisionClassMapping& mapping_;
  std::vector<bool> evidence_dead_;
  std::vector<bool> conflict_dead_;
  class_mapping::ClassTable<std::vector<std::size_t>> evidence_at_;
  class_mapping::ClassTable<std::vector<std::size_t>> conflicts_at_;

  // Set by `compact`: the positions no longer hold until the next `reindex`.
  bool stale_ = false;

  void reindex();
  void refresh();
  void index_evidence(std::size_t position);
  void index_conflict(std::size_t position);
};

}  // namespace kelm::merge::kernel::nway_policy
