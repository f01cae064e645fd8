#pragma once
// The registered parameter contract of a scripted effect, as definitions and calls read it: the
// game knowledge registry's contract table, looked up by the exact name.

#include <optional>
#include <string_view>

#include "kelm/model/semantic/param_contract.h"

namespace kelm::game::eu4::script::reference {

std::optional<model::semantic::ParamContract> registered_param_contract(std::string_view effect_name);

}  // namespace kelm::game::eu4::script::reference
