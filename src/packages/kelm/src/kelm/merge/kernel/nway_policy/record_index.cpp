/*
 * Marks records as withdrawn instead of erasing them, so that positions held in the per-class
 * tables stay valid while decisions change. A push extends the state's vector, the flags and the
 * table together, and a withdrawal goes through the table to set flags. Compaction erases the
 * flagged records and leaves the tables empty, and the next push, withdrawal or query rebuilds
 * them first. The flags must stay as long as the vectors they describe.
 */
#include "kelm/merge/kernel/nway_policy/record_index.h"

#include <algorithm>

namespace kelm::merge::kernel::nway_policy {

using conflict::ConflictKind;

RecordIndex::RecordIndex(NWaySelectionState& state, const class_mapping::RevisionClassMapping& mapping)
    : state_(state), mapping_(mapping) {
  reindex();
}

// Resets every flag, so withdrawn records would come back to life if it ran before they were
// dropped. `stale_` is therefore set only once `compact` has removed them.
void RecordIndex::reindex() {
  evidence_dead_.assign(state_.evidence.size(), false);
  conflict_dead_.assign(state_.conflicts.size(), false);
  evidence_at_.clear();
  conflicts_at_.clear();
  for (std::size_t i = 0; i < state_.evidence.size(); ++i) index_evidence(i);
  for (std::size_t i = 0; i < state_.conflicts.size(); ++i) index_conflict(i);
  stale_ = false;
}

void RecordIndex::refresh() {
  if (stale_) reindex();
}

void RecordIndex::index_evidence(std::size_t position) {
  evidence_at_[state_.evidence[position].class_id].push_back(position);
}

void RecordIndex::index_conflict(std::size_t position) {
  std::vector<ClassId> classes;
  for (const RevisionNode& n : state_.conflicts[position].members) classes.push_back(mapping_.class_of(n));
  std::sort(classes.begin(), classes.end());
  // A conflict whose nodes belong to classes 4, 4 and 7 is entered once under 4 and once under 7.
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  for (const ClassId c : classes) conflicts_at_[c].push_back(position);
}

void RecordIndex::push_evidence(MergeEvidence item) {
  // Must come before the append: a rebuild after it would already index the new record, and the
  // index call below would enter it a second time.
  refresh();
  state_.evidence.push_back(std::move(item));
  evidence_dead_.push_back(false);
  index_evidence(state_.evidence.size() - 1);
}

void RecordIndex::push_conflict(conflict::Conflict c) {
  refresh();
  state_.conflicts.push_back(std::move(c));
  conflict_dead_.push_back(false);
  index_conflict(state_.conflicts.size() - 1);
}

void RecordIndex::invalidate_class(ClassId c) {
  refresh();
  if (const auto it = evidence_at_.find(c); it != evidence_at_.end())
    for (const std::size_t p : it->second) evidence_dead_[p] = true;
  if (const auto it = conflicts_at_.find(c); it != conflicts_at_.end())
    for (const std::size_t p : it->second) {
      // The flag belongs to the record, so a conflict listed under several classes is withdrawn
      // for all of them. Other kinds, such as `Ordering` and `ValueSlot`, stay live.
      const ConflictKind kind = state_.conflicts[p].kind;
      if (kind == ConflictKind::InsertInsert || kind == ConflictKind::DeleteModify || kind == ConflictKind::Policy)
        conflict_dead_[p] = true;
    }
}

void RecordIndex::remove_class_records(ClassId c) {
  refresh();
  if (const auto it = evidence_at_.find(c); it != evidence_at_.end())
    for (const std::size_t p : it->second) evidence_dead_[p] = true;
  if (const auto it = conflicts_at_.find(c); it != conflicts_at_.end())
    for (const std::size_t p : it->second) conflict_dead_[p] = true;
}

bool RecordIndex::has_live_conflict(ClassId c) {
  refresh();
  const auto it = conflicts_at_.find(c);
  if (it == conflicts_at_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](std::size_t p) { return !conflict_dead_[p]; });
}

namespace {

template <typename T>
void drop_dead(std::vector<T>& records, const std::vector<bool>& dead) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (!dead[i]) {
      // Live records slide down over dead ones: with flags 0, 1, 0 the third record moves to
      // position 1 and the size becomes 2. Records before the first dead one stay put, which
      // avoids moving a record onto itself.
      if (kept != i) records[kept] = std::move(records[i]);
      ++kept;
    }
  records.resize(kept);
}

}  // namespace

void RecordIndex::compact() {
  drop_dead(state_.evidence, evidence_dead_);
  drop_dead(state_.conflicts, conflict_dead_);
  // The flags are resized only after both drops, which read them by the old positions.
  evidence_dead_.assign(state_.evidence.size(), false);
  conflict_dead_.assign(state_.conflicts.size(), false);
  // Most runs compact once, at their end: the index is rebuilt only if it is used again.
  evidence_at_.clear();
  conflicts_at_.clear();
  stale_ = true;
}

}  // namespace kelm::merge::kernel::nway_policy
