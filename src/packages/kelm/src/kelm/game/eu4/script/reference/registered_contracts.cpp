/*
 * Passes the effect name on to the contract table of the parameter analysis and returns what that
 * finds, possibly nothing.
 */
#include "kelm/game/eu4/script/reference/registered_contracts.h"

#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"

namespace kelm::game::eu4::script::reference {

std::optional<model::semantic::ParamContract> registered_param_contract(std::string_view effect_name) {
  return analysis::param_contracts::lookup_param_contract(effect_name);
}

}  // namespace kelm::game::eu4::script::reference
