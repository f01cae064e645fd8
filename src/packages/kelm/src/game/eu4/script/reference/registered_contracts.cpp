/*
 * Answers nullopt for each name without reading it, so the result never depends on the argument.
 */
#include "game/eu4/script/reference/registered_contracts.h"

namespace kelm::game::eu4::script::reference {

std::optional<model::semantic::ParamContract> registered_param_contract(std::string_view /*effect_name*/) {
  return std::nullopt;
}

}  // namespace kelm::game::eu4::script::reference
