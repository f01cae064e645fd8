#pragma once
// The last two analysis stages: "guard_prior_output" pins the files of the existing output that
// the merge keeps, "freeze_artifacts" fingerprints the analysed files; the commit re-checks both.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/error/merge_error.h"

namespace kelm::merge::analyze {

// One decision of the run about an output file.
struct FileDecision {
  std::string path;    // relative, slash-separated
  std::string action;  // as "keep_existing"
};

// The digests of the output's files whose decision keeps them; none when no decision does.
std::expected<std::optional<PriorOutputGuard>, error::MergeError> guard_prior_output(
    const std::filesystem::path& output, std::span<const FileDecision> decisions);

// Fingerprints the analysis directory, reading only the files whose digest `known` does not
// hold for their present state; on failure the directory is deleted.
std::expected<FrozenArtifacts, error::MergeError> freeze_artifacts(
    AnalysisDirectory directory, const output::materialize::ArtifactDigests* known = nullptr);

}  // namespace kelm::merge::analyze
