#pragma once
// Checks one input end to end: resolves it, indexes the base game and the mods, binds the
// runtime overlap (semantic mode), runs the rules in a fixed stage order and reports parse
// issues and analysis counters. Never fails: what stops it is reported inside the result, as a
// fatal error or, for an input file that cannot be read or parsed, as a finding.

#include "kelm/check/check_options.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"
#include "kelm/model/analysis/check_result.h"

namespace kelm::check {

model::analysis::CheckResult run_checks_with_options(const input::request::InputRequest& request, CheckOptions options);

// The same with the game installation and its base data supplied by the caller.
model::analysis::CheckResult run_checks_with_options(const input::request::InputRequest& request, CheckOptions options,
                                                     const input::BaseGameData& base_data);

}  // namespace kelm::check
