#pragma once
// The guidance printed after a commit that skipped conflicts it could not settle.

#include <filesystem>
#include <optional>
#include <string>

#include "kelm/merge/output/materialize/commit_outcome.h"

namespace kelm_cli::cli::handler::merge {

// None when the report has no manual conflict; else four lines without a final line break.
std::optional<std::string> deferral_tip(const kelm::merge::output::materialize::CommitOutcome& outcome,
                                        const std::filesystem::path& out);

}  // namespace kelm_cli::cli::handler::merge
