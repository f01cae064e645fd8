#pragma once
// JSON forms of the test model's records, members in the records' field order. Documents built
// as a value convert these into sorted objects (`nlohmann::json`), so one form serves both
// orders.

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "kelm_test/model/session_run.h"
#include "kelm_test/model/case_result.h"
#include "kelm_test/model/node_id.h"
#include "kelm_test/model/test_case.h"

namespace kelm_test::model {

// {"index": n} or {"named": text}.
void to_json(nlohmann::ordered_json& out, const CaseName& name);
// {"mod_name", "path", "target", "name", "params"}; params as [name, value] pairs.
void to_json(nlohmann::ordered_json& out, const NodeId& node);
// {"date", "tag"}.
void to_json(nlohmann::ordered_json& out, const StartPoint& start);
// {"check", "span", "message"}.
void to_json(nlohmann::ordered_json& out, const Failure& failure);
// The result's members, the status's "strict" right after "status" for x_passed.
void to_json(nlohmann::ordered_json& out, const CaseResult& result);

// "dedicated" or "shared".
std::string_view isolation_name(SessionIsolation isolation);
// "on" or "off".
std::string_view ai_name(AiMode ai);
// {"wall_ms", "launch_ms", "in_game_ms", "teardown_ms"}; unmeasured phases null.
nlohmann::ordered_json timing_json(const kelm_runner::Timing& timing);
// The marks of a case as one record: {"skip", "ignore", "xfail", "labels", "session",
// "requires_player"}.
nlohmann::ordered_json case_marks_json(const TestCase& test_case);

}  // namespace kelm_test::model
