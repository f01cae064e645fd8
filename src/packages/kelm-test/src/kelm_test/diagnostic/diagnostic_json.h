#pragma once
// The JSON form of a diagnostic, members in field order.

#include <nlohmann/json_fwd.hpp>

#include "kelm_test/diagnostic/diagnostic.h"

namespace kelm_test::diagnostic {

// {"code", "severity", "span", "message", "bypassable"}; no span is null.
void to_json(nlohmann::ordered_json& out, const Diagnostic& diagnostic);

}  // namespace kelm_test::diagnostic
