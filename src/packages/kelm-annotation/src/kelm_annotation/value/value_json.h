#pragma once
// JSON forms of value types and dates, as the annotation listing and test results write them.

#include <nlohmann/json_fwd.hpp>

#include "kelm_annotation/value/game_scalars.h"
#include "kelm_annotation/value/value_type.h"

namespace kelm_annotation::value {

// {"type": tag} with the variant's fields beside it: "min" and "max", "options" or "element".
void to_json(nlohmann::ordered_json& out, const ValueType& type);
// The display text, "1444.11.11".
void to_json(nlohmann::ordered_json& out, const GameDate& date);

}  // namespace kelm_annotation::value
