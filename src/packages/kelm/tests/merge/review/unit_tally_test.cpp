/*
 * Sorts the units of a review into the counters of a UnitTally and turns such a tally into the
 * closing sentence of a run. tally_units works from a unit's disposition, its summary and notes,
 * and the report's fallbacks for the same path; closing_line needs the counters alone. Each unit
 * falls under one counter, so the counters add up to the number of units.
 */
#include "kelm/merge/review/unit_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::merge::review {
namespace {

ReviewUnit unit(std::string path, ReviewDisposition disposition, std::string summary, bool written) {
  ReviewUnit out;
  out.path = path;
  out.disposition = disposition;
  out.summary = std::move(summary);
  // Empty output_paths stand for a unit that wrote nothing.
  if (written) out.output_paths = {path};
  return out;
}

TEST(UnitTally, EachUnitCountsOnceByWhatBecameOfIt) {
  ReviewSummary review;
  review.units = {
      unit("events/a.txt", ReviewDisposition::Safe, "merged", true),
      unit("events/b.txt", ReviewDisposition::Copy, "copied", true),
      // Written as merged, its conflicting definition as the playset has it.
      unit("events/c.txt", ReviewDisposition::NeedsUserChoice, "1 conflict", true),
      // Written as the playset's whole file.
      unit("events/d.txt", ReviewDisposition::NeedsUserChoice, "1 conflict", true),
      unit("events/e.txt", ReviewDisposition::NeedsUserChoice, std::string(kWithheldTransformationReason) + "t", true),
      // A conflict a later pass took back for a transformation.
      [] {
        // The summary reads like an ordinary conflict and the withheld reason is in the notes. It
        // still counts as a kept transformation, like e, whose summary starts with that reason, so
        // both places have to be looked at.
        auto taken_back = unit("events/j.txt", ReviewDisposition::NeedsUserChoice, "1 conflict", false);
        taken_back.notes = {std::string(kWithheldTransformationReason) + "events/j.txt"};
        return taken_back;
      }(),
      unit("events/f.txt", ReviewDisposition::UnsupportedInput, "unsupported", true),
      unit("events/g.txt", ReviewDisposition::EngineFailure, "failed", true),
      unit("events/h.txt", ReviewDisposition::EngineFailure, "failed", false),
      unit("events/i.txt", ReviewDisposition::Deferred, "deferred by a rule", false),
  };
  model::merge::MergeReport report;
  // c falls back for one definition, `c_event`, and counts as merged with playset definitions; d
  // falls back as a whole file and counts as a kept conflict.
  report.conflict_resolutions.push_back({.path = "events/c.txt", .fallbacks = {{"c_event", "modB"}}});
  report.conflict_resolutions.push_back({.path = "events/d.txt", .fallbacks = {{"", "modB"}}});
  // The copy the playset loads of another file several mods ship, said as information: c stays
  // merged.
  report.conflict_resolutions.push_back({.path = "events/c.txt",
                                         .deferred_reason = model::merge::DeferredUnitReason::Information,
                                         .fallbacks = {{"", "modB"}}});
  const UnitTally tally = tally_units(review, report);
  // Ten units give 2 + 1 + 1 + 2 + 1 + 2 + 1 = 10. Engine failures count as kept whether the unit
  // was written, as g, or not, as h.
  EXPECT_EQ(tally, (UnitTally{.merged = 2,
                              .merged_with_playset_definitions = 1,
                              .kept_conflict = 1,
                              .kept_transformation = 2,
                              .kept_unsupported = 1,
                              .kept_engine_failure = 2,
                              .user_choice = 1}));
  EXPECT_FALSE(tally.all_merged());
}

TEST(UnitTally, ClosingLine) {
  struct Case {
    UnitTally tally;
    const char* line;
  };
  // The number of units that keep the playset's files is a sum: 1 conflict and 2 transformations
  // give 3, and kinds with a count of zero are left out of the brackets. The verb follows the
  // number, `1 keeps` but `3 keep`.
  const Case cases[] = {
      {{.merged = 12}, "Kelm merged every unit (12)."},
      {{.merged = 1, .user_choice = 2}, "Kelm merged 1 unit; 2 withheld by your choice."},
      {{.merged = 12, .merged_with_playset_definitions = 2, .kept_conflict = 1, .kept_transformation = 2},
       "Kelm merged 12 units; 2 merged with their conflicting definitions at the playset's version; 3 keep the "
       "playset's files (1 open conflict, 2 awaiting a transformation's review)."},
      {{.merged = 3, .kept_unsupported = 1, .kept_engine_failure = 2},
       "Kelm merged 3 units; 3 keep the playset's files (1 unsupported input, 2 engine failures)."},
      {{.merged = 3, .kept_engine_failure = 1}, "Kelm merged 3 units; 1 keeps the playset's files (1 engine failure)."},
  };
  for (const Case& c : cases) EXPECT_EQ(closing_line(c.tally), c.line);
}

}  // namespace
}  // namespace kelm::merge::review
