#pragma once
// The frozen result of a merge analysis: its files in a private directory beside the output,
// the report with the figures recorded beside it, and every fact the commit checks again
// before it switches the files into place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/base/snapshot/installed_identity.h"
#include "kelm/input/request/input_request.h"
#include "kelm/merge/analyze/analysis_directory.h"
#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm/merge/analyze/early_flush.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/commit_outcome.h"
#include "kelm/merge/output/materialize/tree_identity.h"
#include "kelm/input/resolve/product_input_manifest.h"
#include "kelm/merge/review/review_summary.h"
#include "kelm/merge/transform/input/source_bindings.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::analyze {

// The product inputs as the analysis resolved them, to be resolved and compared again.
struct CommitGuard {
  input::request::InputRequest request;
  product_input::ProductInputAttestation attestation;
};

// The installed base snapshot the analysis read; the commit locks and re-validates it.
struct BaseIdentity {
  std::string game = "eu4";
  std::string game_version;
  std::string subject;
  game::eu4::base::snapshot::InstalledBaseSnapshotIdentity snapshot;
};

// Files of the existing output that the merge keeps, by relative path (slash-separated), with
// the BLAKE3 digest of their content at analysis time.
struct PriorOutputGuard {
  std::filesystem::path root;
  std::map<std::string, platform::hash::Blake3Digest> digests;
};

// The analysis directory and the fingerprint of its content when analysis ended, with the
// digests of the files that had settled by then: the commit reads again only files whose
// signature no longer matches.
struct FrozenArtifacts {
  AnalysisDirectory directory;
  output::materialize::ArtifactFingerprint fingerprint;
  output::materialize::ArtifactDigests digests;
};

// Whether the analysed merge may be committed as it stands: blocked by a fatal validation error
// or a blocked or fatal report, committable with deferrals after a partial success.
enum class ReviewStatus : std::uint8_t { ReadyToCommit, CommittableWithDeferrals, Blocked };

constexpr std::string_view review_status_name(ReviewStatus status) {
  switch (status) {
    case ReviewStatus::ReadyToCommit:
      return "ready_to_commit";
    case ReviewStatus::CommittableWithDeferrals:
      return "committable_with_deferrals";
    case ReviewStatus::Blocked:
      break;
  }
  return "blocked";
}

struct AnalyzedMerge {
  std::filesystem::path output;
  std::optional<CommitGuard> commit_guard;
  std::optional<BaseIdentity> base_identity;
  // Root directories of the source mods, the game root, then the files the merge reads (its
  // source and project file): never to be written.
  std::vector<std::filesystem::path> input_roots;
  model::merge::MergeReport report;
  // Recorded beside the report when analysis finished.
  output::materialize::MergeOutcomeSummary summary;
  model::merge::MergeReportValidation validation;
  std::optional<PriorOutputGuard> prior_output_guard;
  FrozenArtifacts artifacts;
  // The analysed files on their way to the disk while they are frozen, moved and checked, so
  // that the commit's flush finds little left to write; ends before the artifacts go.
  std::shared_ptr<const EarlyFlush> early_flush;
  transform::input::SourceBindings reviewed_sources;
  model::merge::MergePlanResult plan;
  review::ReviewSummary review;
  // The transformations prepared for the run, as the plan and the report name them.
  std::vector<transform::PreparedTransformation> transformations;
  // Fatal errors of the analysis and of the output's validation, as texts for the review.
  std::vector<std::string> fatal_errors;
  ReviewStatus review_status = ReviewStatus::Blocked;
  bool ready_to_commit = false;  // exactly when `review_status` is ReadyToCommit

  // The identity of what a commit would replace now (empty when nothing).
  std::expected<output::materialize::OutputDirectoryIdentity, error::MergeError> replacement_target() const;
  // Switches the analysed files into the output; `expected` is the identity the user
  // authorised to be replaced, empty when no replacement was authorised. A cancelled `token`
  // stops the commit as `Cancelled` until the switch begins, and no later.
  std::expected<output::materialize::CommitOutcome, error::MergeError> commit(
      const output::materialize::OutputDirectoryIdentity& expected,
      const CancellationToken& token = CancellationToken()) &&;
};

}  // namespace kelm::merge::analyze
