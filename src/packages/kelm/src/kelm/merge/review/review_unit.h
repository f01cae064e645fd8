#pragma once
// One reviewed merge unit: what a plan entry became (its disposition and one-line summary), the
// files it writes, the mods behind it, its notes, deferred conflicts and handler decisions.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::review {

enum class ReviewDisposition : std::uint8_t { Safe, Copy, NeedsUserChoice, UnsupportedInput, EngineFailure, Deferred };
inline constexpr std::size_t kReviewDispositionCount = 6;

enum class ReviewUnitKind : std::uint8_t { File, DefinitionModule };

// "safe", "copy", "needs_user_choice", "unsupported_input", "engine_failure", "deferred".
std::string_view review_disposition_name(ReviewDisposition disposition);
// "file", "definition_module".
std::string_view review_unit_kind_name(ReviewUnitKind kind);

// Everything but a safe merge or a plain copy waits for the user's decision.
inline bool requires_user_review(ReviewDisposition disposition) {
  return disposition != ReviewDisposition::Safe && disposition != ReviewDisposition::Copy;
}

struct ReviewContributor {
  std::string mod_id;
  std::string name;  // the mod id until the summary names it
  std::vector<std::string> source_paths;
  std::uint64_t precedence = 0;
  bool is_base_game = false;

  friend bool operator==(const ReviewContributor&, const ReviewContributor&) = default;
};

struct ReviewUnit {
  std::string id;
  std::string path;
  std::string family;
  ReviewUnitKind kind = ReviewUnitKind::File;
  ReviewDisposition disposition = ReviewDisposition::Safe;
  std::string strategy;
  std::string summary;
  std::optional<std::string> output_path;  // the first of `output_paths`, kept by the passes
  std::vector<std::string> output_paths;
  std::vector<ReviewContributor> contributors;
  std::vector<std::string> notes;
  std::vector<std::string> conflict_ids;
  std::vector<model::merge::HandlerResolutionRecord> handler_resolutions;

  friend bool operator==(const ReviewUnit&, const ReviewUnit&) = default;
};

// "file:{path}" or "module:{family}/{module}"; a module without both names has no identity.
std::expected<std::string, error::MergeError> review_unit_id(const model::merge::MergePlanEntry& entry);

struct ReviewClassification {
  ReviewUnitKind kind = ReviewUnitKind::File;
  std::string family;  // "unclassified" for a file no content family accepts
};
ReviewClassification classify_review_entry(const model::merge::MergePlanEntry& entry);

// One contributor per (base game, mod id), keeping every source path and the highest
// precedence; ordered by precedence, the base game first among equals, then by mod id.
std::vector<ReviewContributor> review_contributors(const model::merge::MergePlanEntry& entry);

// Members in declaration order; `output_path` is null when absent.
void to_json(nlohmann::ordered_json& out, const ReviewContributor& contributor);
void to_json(nlohmann::ordered_json& out, const ReviewUnit& unit);

}  // namespace kelm::merge::review
