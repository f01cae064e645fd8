/*
 * Sorts the units of a review by outcome and words the counts as one sentence. tally_units gathers
 * the report's whole-file fallbacks, then adds each unit to one counter by its disposition; only
 * units that need the user's choice get a closer look at their notes, outputs and fallbacks.
 * closing_line works from the counters alone.
 */
#include "kelm/merge/review/unit_tally.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <vector>

namespace kelm::merge::review {
namespace {

// Paths whose report record names a whole file as the playset's. An information record names
// the copy the playset loads of a file several mods ship, not a unit kept back.
std::set<std::string_view> whole_file_fallbacks(const model::merge::MergeReport& report) {
  // Holds views, not copies, so the report has to outlive the set.
  std::set<std::string_view> paths;
  for (const auto& record : report.conflict_resolutions)
    if (record.deferred_reason != model::merge::DeferredUnitReason::Information &&
        std::ranges::any_of(record.fallbacks, [](const auto& fallback) { return fallback.definition.empty(); }))
      paths.insert(record.path);
  return paths;
}

// Its own deferral or a later pass that took it back for a transformation says so.
bool withheld_by_transformation(const ReviewUnit& unit) {
  // Compared by its beginning because withhold_transformations appends the awaited units or the
  // problems to it.
  const auto withheld = [](std::string_view text) { return text.starts_with(kWithheldTransformationReason); };
  return withheld(unit.summary) || std::ranges::any_of(unit.notes, withheld);
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view several) {
  return fmt::format("{} {}", count, count == 1 ? one : several);
}

}  // namespace

UnitTally tally_units(const ReviewSummary& review, const model::merge::MergeReport& report) {
  const auto whole_files = whole_file_fallbacks(report);
  UnitTally tally;
  for (const ReviewUnit& unit : review.units) {
    switch (unit.disposition) {
      case ReviewDisposition::Safe:
      case ReviewDisposition::Copy: ++tally.merged; break;
      case ReviewDisposition::Deferred: ++tally.user_choice; break;
      case ReviewDisposition::UnsupportedInput: ++tally.kept_unsupported; break;
      case ReviewDisposition::EngineFailure: ++tally.kept_engine_failure; break;
      case ReviewDisposition::NeedsUserChoice:
        // Tested first: a withheld unit may also have no output or a whole-file fallback, and
        // would otherwise count as an open conflict.
        if (withheld_by_transformation(unit)) {
          ++tally.kept_transformation;
        } else if (unit.output_paths.empty() || whole_files.contains(unit.path)) {
          ++tally.kept_conflict;
        } else {
          ++tally.merged_with_playset_definitions;
        }
        break;
    }
  }
  return tally;
}

std::string closing_line(const UnitTally& tally) {
  // all_merged() ignores units withheld by choice, so they are tested apart. 12 merged and 1
  // withheld gives "Kelm merged 12 units; 1 withheld by your choice."
  if (tally.all_merged() && tally.user_choice == 0) return fmt::format("Kelm merged every unit ({}).", tally.merged);
  std::vector<std::string> parts{fmt::format("Kelm merged {}", counted(tally.merged, "unit", "units"))};
  if (tally.merged_with_playset_definitions != 0)
    parts.push_back(fmt::format("{} merged with their conflicting definitions at the playset's version",
                                tally.merged_with_playset_definitions));
  // The reasons add up to kept(), so the numbers in brackets sum to the one before them: 1
  // conflict and 1 engine failure read "2 keep the playset's files (1 open conflict, 1 engine
  // failure)".
  if (tally.kept() != 0) {
    std::vector<std::string> reasons;
    if (tally.kept_conflict != 0) reasons.push_back(counted(tally.kept_conflict, "open conflict", "open conflicts"));
    if (tally.kept_transformation != 0)
      reasons.push_back(fmt::format("{} awaiting a transformation's review", tally.kept_transformation));
    if (tally.kept_unsupported != 0) reasons.push_back(fmt::format("{} unsupported input", tally.kept_unsupported));
    if (tally.kept_engine_failure != 0)
      reasons.push_back(counted(tally.kept_engine_failure, "engine failure", "engine failures"));
    parts.push_back(fmt::format("{} the playset's files ({})", counted(tally.kept(), "keeps", "keep"),
                                fmt::join(reasons, ", ")));
  }
  if (tally.user_choice != 0) parts.push_back(fmt::format("{} withheld by your choice", tally.user_choice));
  return fmt::format("{}.", fmt::join(parts, "; "));
}

}  // namespace kelm::merge::review
