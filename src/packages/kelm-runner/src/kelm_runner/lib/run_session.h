#pragma once
// Running one compiled test session in the game: a runtime layer and an isolated user
// directory are prepared, the game is started from the layer and watched until every case has
// logged its end, it exits, the run is cancelled or the time limit passes; then the player's
// files are put back, the logs read and the layer removed.

#include <chrono>
#include <expected>
#include <filesystem>
#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm_runner/layout/session_files.h"
#include "kelm_runner/lib/run_control.h"
#include "kelm_test/model/session_run.h"
#include "kelm/platform/fs/io_error.h"

namespace kelm_runner {

// How often the running game is looked at.
inline constexpr std::chrono::milliseconds kPollInterval{200};

// Blocks the calling thread while the game runs; the game never outlives the call. Set-up
// failures (layer, files, start) are errors; nothing during the run is.
std::expected<SessionRun, kelm::platform::fs::IoError> run_session(
    const kelm_test::compile::Bundle& bundle, const std::filesystem::path& source_mod,
    const std::vector<layout::DependencyMod>& dependencies, const std::filesystem::path& session_dir,
    const GameEnvironment& environment, const RunControl& control);

}  // namespace kelm_runner
