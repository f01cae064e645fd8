#pragma once
// JSON forms of the report's records, members in field order, for the run document.

#include <nlohmann/json_fwd.hpp>

#include "kelm_test/report/report.h"

namespace kelm_test::report {

// The thirteen counters in declaration order.
void to_json(nlohmann::ordered_json& out, const Summary& summary);
// {"game_version", "dlc", "mods", "runner"}; unknown values null.
void to_json(nlohmann::ordered_json& out, const Environment& environment);
// Adds "run_id", "results", "not_run" and "environment" to `document`, which holds the
// report's members beside those of the run.
void append_report_members(nlohmann::ordered_json& document, const Report& report);

}  // namespace kelm_test::report
