#pragma once
// The run's review: one slot per plan entry, filled once by whoever decides what the entry
// became, then adjusted by the passes that hold units back, add notes or prune outputs. The
// conflict views a unit's merge produced are kept beside it for the summary's conflict trees.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/review/review_conflict.h"
#include "kelm/merge/review/review_unit.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::review {

struct RecordedConflicts {
  std::string output_path;
  std::vector<ConflictView> views;
};

class ReviewLedger {
 public:
  // One pending slot per entry, in plan order; two entries with one identity or one output
  // path fail.
  static std::expected<ReviewLedger, error::MergeError> from_plan(const model::merge::MergePlanResult& plan);

  std::size_t size() const { return units_.size(); }
  // Empty while the slot is pending.
  const std::optional<ReviewUnit>& slot(std::size_t position) const { return units_[position]; }
  const RecordedConflicts* recorded_conflicts(std::string_view unit_id) const;

 private:
  friend struct LedgerAccess;
  std::vector<std::optional<ReviewUnit>> units_;
  std::map<std::string, std::size_t, std::less<>> positions_;
  std::map<std::string, RecordedConflicts, std::less<>> conflicts_;
};

// Fills the entry's pending slot; every output path must be one the entry plans. Three forms
// that differ only in how the summary and the outputs are passed.
std::expected<void, error::MergeError> resolve_review_unit(ReviewLedger& ledger, const model::merge::MergePlanEntry& entry,
                                                           ReviewDisposition disposition, std::string&& summary,
                                                           std::vector<std::string>&& output_paths);
std::expected<void, error::MergeError> resolve_review_unit(ReviewLedger& ledger, const model::merge::MergePlanEntry& entry,
                                                           ReviewDisposition disposition, std::string_view summary,
                                                           std::span<const std::string> output_paths);
std::expected<void, error::MergeError> resolve_review_unit(ReviewLedger& ledger, const model::merge::MergePlanEntry& entry,
                                                           ReviewDisposition disposition, std::string_view summary,
                                                           std::optional<std::string_view> output_path);

// Replaces what the entry stored before; the unit may still be pending.
std::expected<void, error::MergeError> record_unit_conflicts(ReviewLedger& ledger,
                                                             const model::merge::MergePlanEntry& entry,
                                                             std::string output_path, std::vector<ConflictView> views);

// Holds the unit's output back for review: a safe or copied unit now needs the user's choice
// with `reason` as summary; any unit loses its outputs and gets `reason` as a note.
std::expected<void, error::MergeError> withhold_for_adaptation(ReviewLedger& ledger,
                                                               const model::merge::MergePlanEntry& entry,
                                                               std::string_view reason);

// An applied unit keeps the playset's version of some definitions after all, its outputs as they
// are: a safe or copied unit now needs the user's choice with `reason` as summary (true is
// returned then); any unit gets `reason` as a note.
std::expected<bool, error::MergeError> keep_playset_definitions(ReviewLedger& ledger,
                                                                const model::merge::MergePlanEntry& entry,
                                                                std::string_view reason);

std::expected<ReviewUnit*, error::MergeError> resolved_unit_for_adaptation(ReviewLedger& ledger,
                                                                           const model::merge::MergePlanEntry& entry);

std::expected<void, error::MergeError> append_unit_notes(ReviewLedger& ledger, const model::merge::MergePlanEntry& entry,
                                                         std::span<const std::string> notes);
std::expected<void, error::MergeError> append_unit_note(ReviewLedger& ledger, const model::merge::MergePlanEntry& entry,
                                                        std::string note);

// Takes each path the cross-file pruning removed out of the first resolved unit that lists it.
std::expected<void, error::MergeError> apply_pruned_outputs(ReviewLedger& ledger,
                                                            const std::set<std::string, std::less<>>& pruned);

// What the summary takes over from a finished ledger.
struct LedgerAccess {
  static std::vector<std::optional<ReviewUnit>>& units(ReviewLedger& ledger) { return ledger.units_; }
  static std::map<std::string, std::size_t, std::less<>>& positions(ReviewLedger& ledger) { return ledger.positions_; }
  static std::map<std::string, RecordedConflicts, std::less<>>& conflicts(ReviewLedger& ledger) {
    return ledger.conflicts_;
  }
};

}  // namespace kelm::merge::review
