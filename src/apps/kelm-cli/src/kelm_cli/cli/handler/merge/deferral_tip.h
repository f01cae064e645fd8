#pragma once
// The guidance printed after a commit that skipped conflicts it could not settle.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kelm/merge/output/materialize/commit_outcome.h"

namespace kelm_cli::cli::handler::merge {

// None when no decision is open; else four lines without a final line break. `open_decisions`
// is the review's count, one per conflicting definition, as the dialog and the review say it.
std::optional<std::string> deferral_tip(const kelm::merge::output::materialize::CommitOutcome& outcome,
                                        std::uint64_t open_decisions, const std::filesystem::path& out);

}  // namespace kelm_cli::cli::handler::merge
