#pragma once
// What a merge analysis asks of the world outside, replaceable by tests and benchmarks: the
// installed game data, the units' analysis, the output's check, and a failure to inject after
// a named step.

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "kelm/game/eu4/base/snapshot/installed_identity.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"
#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm/merge/analyze/merge_options.h"
#include "kelm/merge/analyze/merge_progress.h"
#include "kelm/merge/analyze/validate_output.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/run/merge_request.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::analyze {

struct AnalysisHooks {
  const kelm::input::BaseGameData* base_data = nullptr;  // null: the installed data
  // The installed base snapshot file that the commit locks; empty: the one in the data directory.
  std::function<std::expected<std::optional<game::eu4::base::snapshot::InstalledBaseSnapshotIdentity>, std::string>(
      std::string_view game, std::string_view version)>
      installed_snapshot;
  // Empty: the unit analysis through the selected backend.
  std::function<run::UnitAnalyzer(model::merge::MergeBackendId)> unit_analyzer;
  CheckRunner run_check;  // empty: the check pipeline
  // Asked after each of the steps "analysis_directory", "run", "validate_output" and
  // "write_merge_report"; an error returned ends the analysis there.
  std::function<std::optional<error::MergeError>(std::string_view step)> fail_after;
  // Where the analysis directory goes when the output's parent does not exist; empty: the
  // system's temporary directory.
  std::filesystem::path temporary_directory;
};

std::expected<AnalyzedMerge, error::MergeError> analyze_merge_with_hooks(input::request::InputRequest request,
                                                                         MergeOptions options,
                                                                         model::merge::MergeBackendId backend,
                                                                         ProgressObserver& observer,
                                                                         const CancellationToken& token,
                                                                         const AnalysisHooks& hooks);

}  // namespace kelm::merge::analyze
