#pragma once
// The review document of a merge ("kelm.merge_review.v1"): unit counts by disposition, the
// mods and their dependency edges, every unit, the conflict trees of deferred units and the
// decisions offered for each conflict. Built once from the finished ledger.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/review/review_conflict.h"
#include "kelm/merge/review/review_ledger.h"
#include "kelm/merge/review/review_lists.h"
#include "kelm/merge/review/review_unit.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::review {

inline constexpr std::string_view kMergeReviewSchema = "kelm.merge_review.v1";

struct ReviewCounts {
  std::uint64_t total = 0;
  std::uint64_t safe = 0;
  std::uint64_t copy = 0;
  std::uint64_t needs_user_choice = 0;
  std::uint64_t unsupported_input = 0;
  std::uint64_t engine_failure = 0;
  std::uint64_t deferred = 0;
  // Not units: the decisions still open, one per conflicting definition (a file without
  // definitions is one), as the conflict dialog counts its questions.
  std::uint64_t open_decisions = 0;
  friend bool operator==(const ReviewCounts&, const ReviewCounts&) = default;
};

struct ReviewSummary {
  std::string schema{kMergeReviewSchema};
  ReviewCounts summary;
  std::vector<ReviewMod> mods;
  std::vector<ReviewDependency> dependencies;
  std::vector<ReviewUnit> units;
  std::vector<ReviewConflict> conflicts;
  std::vector<ReviewDecision> decisions;
  // Unit id to its place in `units`, for lookups; not part of the document.
  std::map<std::string, std::size_t, std::less<>> unit_positions;
};

using ModDisplayNames = std::map<std::string, std::string, std::less<>>;

// Every unit must be resolved. Handler resolutions and deferred conflicts of the report are
// attached to the unit whose path they name.
std::expected<ReviewSummary, error::MergeError> build_review_summary(ReviewLedger&& ledger,
                                                                     const ModDisplayNames& mod_names,
                                                                     const model::merge::MergeReport& report,
                                                                     std::vector<ReviewMod> mods,
                                                                     std::vector<ReviewDependency> dependencies);

void to_json(nlohmann::ordered_json& out, const ReviewCounts& counts);
// The document's members in order; the unit id map is left out.
void to_json(nlohmann::ordered_json& out, const ReviewSummary& summary);

// Two-space indented text without a final line break; fails with the JSON writer's error on
// text that is not valid UTF-8.
std::expected<std::string, std::string> review_summary_json_text(const ReviewSummary& summary);

}  // namespace kelm::merge::review
