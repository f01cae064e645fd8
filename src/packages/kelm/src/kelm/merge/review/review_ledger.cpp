/*
 * Keeps one slot per plan entry and changes it in place through free functions that look it up by
 * the entry's review unit id. from_plan comes first, because it fills the id-to-position map those
 * lookups use. resolve_review_unit then turns a pending slot into a unit, which the functions that
 * withhold, annotate or prune rely on. Recorded conflicts sit in a separate map under the same id,
 * so they can be stored before or after the slot is filled.
 */
#include "kelm/merge/review/review_ledger.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/util/expected.h"

namespace kelm::merge::review {

using error::MergeError;
using error::MergeErrorSubject;
using model::merge::MergePlanEntry;

namespace {

MergeError unit_error(const MergePlanEntry& entry, std::string message) {
  return MergeError::validation(MergeErrorSubject::game(std::string(entry.output_path().as_str())), std::move(message));
}

// Shared lookup for the functions below: find accepts a pending slot, resolved does not. Both
// return pointers into the ledger's unit vector, which stay valid only while that vector isn't
// resized or moved out.
struct LedgerSlots {
  // The slot of the entry's identity, or the error `unknown` names.
  static std::expected<std::optional<ReviewUnit>*, MergeError> find(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                                     std::string_view unknown) {
    auto id = KELM_TRY(review_unit_id(entry));
    auto& positions = LedgerAccess::positions(ledger);
    const auto it = positions.find(id);
    // The text arrives as a parameter, so it has to go through fmt::runtime. A `{}` in it receives
    // the id; a text without a placeholder is used as it stands, since fmt ignores surplus
    // arguments.
    if (it == positions.end()) return std::unexpected(unit_error(entry, fmt::format(fmt::runtime(unknown), id)));
    return &LedgerAccess::units(ledger)[it->second];
  }

  // The resolved unit, or `error` for an unknown or pending one.
  static std::expected<ReviewUnit*, MergeError> resolved(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                         std::string_view error) {
    // Whatever error find gives is replaced by the plain `error` text, so callers of this function
    // pass a sentence without placeholders. The second test looks at the optional itself: a known
    // entry that is still pending fails in the same way as an unknown one.
    auto slot = find(ledger, entry, error);
    if (!slot || !**slot) return std::unexpected(unit_error(entry, std::string(error)));
    return &***slot;
  }
};

}  // namespace

// Builds units_ and positions_ in step, so the position stored for an id is both its index in
// plan.paths and its slot. The first duplicate ends the build and no ledger is returned.
std::expected<ReviewLedger, MergeError> ReviewLedger::from_plan(const model::merge::MergePlanResult& plan) {
  ReviewLedger ledger;
  std::map<std::string, std::size_t, std::less<>> output_owner;
  for (std::size_t i = 0; i < plan.paths.size(); ++i) {
    const MergePlanEntry& entry = plan.paths[i];
    auto id = KELM_TRY(review_unit_id(entry));
    if (ledger.positions_.contains(id)) {
      return std::unexpected(unit_error(entry, fmt::format("duplicate review unit id `{}`", id)));
    }
    // The set of claimed paths spans all entries, so a path fails when two entries plan it and
    // also when one entry lists it twice. With entry 0 planning a and b and entry 1 planning b,
    // try_emplace refuses the second b and the error names that path.
    for (const auto& path : entry.target.output_paths()) {
      if (!output_owner.try_emplace(std::string(path.as_str()), i).second) {
        return std::unexpected(MergeError::validation(MergeErrorSubject::game(std::string(path.as_str())),
                                                      fmt::format("duplicate review output path `{}`", path.as_str())));
      }
    }
    ledger.positions_.emplace(std::move(id), i);
    ledger.units_.emplace_back();
  }
  return ledger;
}

// Null means nothing was ever recorded for the id, while a recording with no views gives a
// non-null result with an empty list. A later record_unit_conflicts for the same id replaces the
// contents behind the pointer.
const RecordedConflicts* ReviewLedger::recorded_conflicts(std::string_view unit_id) const {
  const auto it = conflicts_.find(unit_id);
  return it == conflicts_.end() ? nullptr : &it->second;
}

// All checks run before the slot is written, so a failed call leaves it as it was. The other two
// forms copy their arguments and end up here.
std::expected<void, MergeError> resolve_review_unit(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                    ReviewDisposition disposition, std::string&& summary,
                                                    std::vector<std::string>&& output_paths) {
  auto* slot = KELM_TRY(LedgerSlots::find(ledger, entry, "unknown review unit `{}`"));
  auto id = KELM_TRY(review_unit_id(entry));
  // A filled slot is never overwritten here; later changes go through the functions that adjust a
  // resolved unit.
  if (*slot) return std::unexpected(unit_error(entry, fmt::format("review unit `{}` resolved twice", id)));
  const ReviewClassification classification = classify_review_entry(entry);
  const auto planned = entry.target.output_paths();
  // Paths are compared as exact text with the planned ones. With a and b planned, passing only b
  // is accepted and c is refused with both planned names in the message. An empty list passes and
  // gives a unit without outputs.
  for (const auto& path : output_paths) {
    if (std::ranges::none_of(planned, [&](model::game_path::GamePath p) { return p.as_str() == path; })) {
      std::vector<std::string_view> names;
      for (const auto& p : planned) names.push_back(p.as_str());
      return std::unexpected(unit_error(
          entry, fmt::format("review output path `{}` is not one of this unit's planned outputs `{}`", path,
                             fmt::join(names, ", "))));
    }
  }
  // Braced initializers are evaluated in the order written, so output_path copies the first path
  // before output_paths moves the vector away. Swapping the two would read a vector that has
  // already been emptied. The notes start as the entry's own, and later passes append to them.
  ReviewUnit unit{
      .id = std::move(id),
      .path = std::string(entry.output_path().as_str()),
      .family = std::move(classification.family),
      .kind = classification.kind,
      .disposition = disposition,
      .strategy = std::string(model::merge::merge_plan_strategy_name(entry.strategy)),
      .summary = std::move(summary),
      .output_path = output_paths.empty() ? std::nullopt : std::optional(output_paths.front()),
      .output_paths = std::move(output_paths),
      .contributors = review_contributors(entry),
      .notes = entry.notes,
  };
  *slot = std::move(unit);
  return {};
}

std::expected<void, MergeError> resolve_review_unit(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                    ReviewDisposition disposition, std::string_view summary,
                                                    std::span<const std::string> output_paths) {
  return resolve_review_unit(ledger, entry, disposition, std::string(summary),
                             std::vector<std::string>(output_paths.begin(), output_paths.end()));
}

// No path becomes an empty list, which resolves the unit without any output.
std::expected<void, MergeError> resolve_review_unit(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                    ReviewDisposition disposition, std::string_view summary,
                                                    std::optional<std::string_view> output_path) {
  std::vector<std::string> outputs;
  if (output_path) outputs.emplace_back(*output_path);
  return resolve_review_unit(ledger, entry, disposition, std::string(summary), std::move(outputs));
}

std::expected<void, MergeError> record_unit_conflicts(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                      std::string output_path, std::vector<ConflictView> views) {
  // Only the check matters here: the slot is not used, but an entry outside the plan must not
  // leave views under an id no unit has.
  KELM_TRY_VOID(LedgerSlots::find(ledger, entry, "unknown review unit `{}`"));
  auto id = KELM_TRY(review_unit_id(entry));
  LedgerAccess::conflicts(ledger)[std::move(id)] = {std::move(output_path), std::move(views)};
  return {};
}

// Unlike keep_playset_definitions, this also drops the outputs. A unit already up for review keeps
// its disposition and summary, so the earlier cause stays visible and `reason` shows up only among
// the notes.
std::expected<void, MergeError> withhold_for_adaptation(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                        std::string_view reason) {
  auto* slot = KELM_TRY(LedgerSlots::find(ledger, entry, "unknown adaptation review unit"));
  if (!*slot) return std::unexpected(unit_error(entry, "unresolved adaptation review unit"));
  ReviewUnit& unit = **slot;
  if (!requires_user_review(unit.disposition)) {
    unit.disposition = ReviewDisposition::NeedsUserChoice;
    unit.summary = std::string(reason);
  }
  // Both fields are cleared together because output_path mirrors the first entry of output_paths.
  // Afterwards apply_pruned_outputs can no longer match this unit by any path.
  unit.output_path.reset();
  unit.output_paths.clear();
  unit.notes.emplace_back(reason);
  return {};
}

std::expected<bool, MergeError> keep_playset_definitions(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                        std::string_view reason) {
  auto* unit = KELM_TRY(LedgerSlots::resolved(ledger, entry, "a kept definition requires a resolved review unit"));
  // The note is added before the early return, so a unit that already needed review still records
  // this reason even though the result is false.
  unit->notes.emplace_back(reason);
  if (requires_user_review(unit->disposition)) return false;
  unit->disposition = ReviewDisposition::NeedsUserChoice;
  unit->summary = std::string(reason);
  return true;
}

// Hands out the stored unit itself, so what the caller changes through the pointer is changed in
// the ledger.
std::expected<ReviewUnit*, MergeError> resolved_unit_for_adaptation(ReviewLedger& ledger, const MergePlanEntry& entry) {
  return LedgerSlots::resolved(ledger, entry, "adaptation requires a resolved review unit");
}

// The notes go after the existing ones in the given order. The span must not point into this
// unit's own notes, because inserting can reallocate the vector it would be reading from.
std::expected<void, MergeError> append_unit_notes(ReviewLedger& ledger, const MergePlanEntry& entry,
                                                  std::span<const std::string> notes) {
  auto* unit = KELM_TRY(LedgerSlots::resolved(ledger, entry, "notes require a resolved review unit"));
  unit->notes.insert(unit->notes.end(), notes.begin(), notes.end());
  return {};
}

std::expected<void, MergeError> append_unit_note(ReviewLedger& ledger, const MergePlanEntry& entry, std::string note) {
  auto* unit = KELM_TRY(LedgerSlots::resolved(ledger, entry, "notes require a resolved review unit"));
  unit->notes.push_back(std::move(note));
  return {};
}

// Works path by path, and a path without an owner stops the run with the earlier removals kept.
// Pending slots are skipped, so units have to be resolved before this is called.
std::expected<void, MergeError> apply_pruned_outputs(ReviewLedger& ledger,
                                                     const std::set<std::string, std::less<>>& pruned) {
  auto& units = LedgerAccess::units(ledger);
  for (const auto& path : pruned) {
    auto owner = std::ranges::find_if(units, [&](const std::optional<ReviewUnit>& slot) {
      return slot && std::ranges::find(slot->output_paths, path) != slot->output_paths.end();
    });
    if (owner == units.end()) {
      return std::unexpected(MergeError::validation(MergeErrorSubject::game(path),
                                                    "pruned output does not match a resolved review unit"));
    }
    ReviewUnit& unit = **owner;
    std::erase(unit.output_paths, path);
    // When the main path goes, the next remaining one takes its place. For outputs a and b with a
    // as main path, pruning a makes b the main path, and pruning b as well leaves none.
    if (unit.output_path == path) {
      unit.output_path = unit.output_paths.empty() ? std::nullopt : std::optional(unit.output_paths.front());
    }
    unit.notes.emplace_back("cross-file semantic duplicate pruned from output");
  }
  return {};
}

}  // namespace kelm::merge::review
