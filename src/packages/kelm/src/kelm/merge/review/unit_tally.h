#pragma once
// What became of the units of a merge, counted for the closing line of the merge command: merged,
// merged with conflicting definitions at the playset's version, kept whole at the playset's
// version (by reason), and withheld by the user's choice.

#include <cstdint>
#include <string>
#include <string_view>

#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/review/review_summary.h"

namespace kelm::merge::review {

// How the reason of a unit a withheld transformation claims begins.
inline constexpr std::string_view kWithheldTransformationReason =
    "transformation withheld because related units require review: ";

struct UnitTally {
  std::uint64_t merged = 0;                     // safe or copied
  std::uint64_t merged_with_playset_definitions = 0;  // written, its open conflicts as the playset has them
  std::uint64_t kept_conflict = 0;              // the playset's files: an open conflict
  std::uint64_t kept_transformation = 0;        // the playset's files: waiting on a transformation's review
  std::uint64_t kept_unsupported = 0;           // the playset's files: input the merge does not take
  std::uint64_t kept_engine_failure = 0;        // the playset's files: the merge failed
  std::uint64_t user_choice = 0;                // withheld by the user's choice

  std::uint64_t kept() const { return kept_conflict + kept_transformation + kept_unsupported + kept_engine_failure; }
  // Every unit merged, or left as the user chose.
  bool all_merged() const { return kept() == 0 && merged_with_playset_definitions == 0; }
  friend bool operator==(const UnitTally&, const UnitTally&) = default;
};

// A unit that needs the user's choice is merged with the playset's version of its conflicting
// definitions when it wrote its merge; it keeps the playset's files when a transformation
// withheld it (its summary or a note says so), when it wrote nothing, or when the report names
// its whole file as the playset's.
UnitTally tally_units(const ReviewSummary& review, const model::merge::MergeReport& report);

// "Kelm merged 12 units; 2 merged with their conflicting definitions at the playset's version;
// 3 keep the playset's files (1 open conflict, 2 awaiting a transformation's review); 1 withheld
// by your choice." ("Kelm merged every unit (12)." when nothing else happened).
std::string closing_line(const UnitTally& tally);

}  // namespace kelm::merge::review
