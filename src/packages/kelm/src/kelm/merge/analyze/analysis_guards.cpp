/*
 * Walks the run's decisions and its finished directory to produce the digests a later commit
 * compares against. The two functions share no state; each runs as a timed stage and returns its
 * first failure instead of a partial result.
 */
#include "kelm/merge/analyze/analysis_guards.h"

#include "kelm/merge/timing/timed_stage.h"
#include "kelm/util/ascii.h"

namespace kelm::merge::analyze {
std::expected<std::optional<PriorOutputGuard>, error::MergeError> guard_prior_output(
    const std::filesystem::path& output, std::span<const FileDecision> decisions) {
  return timing::timed_stage("guard_prior_output", [&]() -> std::expected<std::optional<PriorOutputGuard>, error::MergeError> {
    PriorOutputGuard guard{output, {}};
    for (const auto& decision : decisions) {
      // Exactly the 13 letters of keep_existing, in any ASCII case.
      if (!util::ascii_iequal(decision.action, "keep_existing")) continue;
      // The slash-separated path is appended component by component, so "common/a.txt" becomes
      // output/common/a.txt with the platform's own separators. A kept file that cannot be hashed
      // fails the whole stage.
      std::filesystem::path file = output;
      for (const auto& component : std::filesystem::path(decision.path)) file /= component;
      auto digest = output::materialize::hash_file_content(file);
      if (!digest) return std::unexpected(error::MergeError::from_fs(digest.error()));
      // A path decided twice ends up as one entry.
      guard.digests.insert_or_assign(decision.path, *digest);
    }
    if (guard.digests.empty()) return std::nullopt;
    return guard;
  });
}

std::expected<FrozenArtifacts, error::MergeError> freeze_artifacts(AnalysisDirectory directory,
                                                                   const output::materialize::ArtifactDigests* known) {
  return timing::timed_stage("freeze_artifacts", [&]() -> std::expected<FrozenArtifacts, error::MergeError> {
    output::materialize::ArtifactDigests settled;
    // The call is given the address of `settled`, so it must return before `settled` and the
    // directory are moved into the result.
    auto fingerprint = output::materialize::fingerprint_artifacts(directory.path(), {}, {known, &settled});
    if (!fingerprint) {
      directory.remove();
      return std::unexpected(fingerprint.error());
    }
    return FrozenArtifacts{std::move(directory), *fingerprint, std::move(settled)};
  });
}

}  // namespace kelm::merge::analyze
