#pragma once
// JSON forms of the planner's records, members in field order.

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "kelm_test/plan/expand.h"
#include "kelm_test/plan/group.h"

namespace kelm_test::plan {

// {"reason": "deselected"}, or {"reason": "skipped" | "ignored", "message": text or null}.
void to_json(nlohmann::ordered_json& out, const NotRunReason& reason);
// {"node", "origin", "reason"}, the reason as its own object.
void to_json(nlohmann::ordered_json& out, const NotRun& entry);
// {"reason": name}, with "detail" for unknown_effect and "other" for same_tag and overlap.
void to_json(nlohmann::ordered_json& out, const SharingReason& reason);

// The snake_case name of a sharing reason ("runner_unsupported").
std::string_view sharing_reason_name(SharingReason::Kind kind);
// The snake_case name of a not-run reason ("deselected").
std::string_view not_run_reason_name(NotRunReason::Kind kind);

}  // namespace kelm_test::plan
