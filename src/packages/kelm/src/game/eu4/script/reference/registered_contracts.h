#pragma once
// The registered parameter contract of a scripted effect, as definitions and calls read it.
//
// The registry's contract table is not wired yet, so no effect has a registered contract.
// Wiring it is this one function: return the registry's `lookup_param_contract(name)`.

#include <optional>
#include <string_view>

#include "model/semantic/param_contract.h"

namespace kelm::game::eu4::script::reference {

std::optional<model::semantic::ParamContract> registered_param_contract(std::string_view effect_name);

}  // namespace kelm::game::eu4::script::reference
