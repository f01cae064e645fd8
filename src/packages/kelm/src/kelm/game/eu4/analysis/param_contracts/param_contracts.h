#pragma once
// The registered parameter contracts of the game's scripted effects whose calls take fixed
// parameter sets, the check of one call against a contract, and the registry's fingerprint.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelm/model/semantic/param_contract.h"

namespace kelm::game::eu4::analysis::param_contracts {

using model::semantic::ParamContract;

// Effect name to contract, in byte-wise name order; built once, read-only afterwards.
using ParamContractRegistry = std::map<std::string, ParamContract, std::less<>>;

const ParamContractRegistry& registered_param_contracts();

// A copy of the contract registered under exactly `effect_name`; none when there is none.
std::optional<ParamContract> lookup_param_contract(std::string_view effect_name);

// The messages for a call of `effect_name` that gives the parameters `given`; empty when the call
// satisfies the contract. Missing required names first, then unsatisfied groups, then
// unsatisfied conditional requirements, each in list order.
std::vector<std::string> unbound_parameters(const ParamContract& contract, std::string_view effect_name,
                                            const std::unordered_set<std::string>& given);

// The contract of the complex dynamic effects; `allow_combined_effect` adds "combined_effect".
ParamContract complex_dynamic_effect_contract(bool allow_combined_effect);

// 16 lowercase hex digits: the start of the SHA-256 of the registry's compact JSON form.
const std::string& param_contract_registry_fingerprint();

}  // namespace kelm::game::eu4::analysis::param_contracts
