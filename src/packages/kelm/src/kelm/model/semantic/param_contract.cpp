/*
 * Writes parameter contracts as ordered JSON, and as the compact text used for fingerprints. Key
 * order is part of that text, so reordering the assignments changes the fingerprint of an
 * unchanged contract.
 */
#include "kelm/model/semantic/param_contract.h"

#include <nlohmann/json.hpp>

namespace kelm::model::semantic {

void to_json(nlohmann::ordered_json& out, const ConditionalRequirement& requirement) {
  out = nlohmann::ordered_json::object();
  out["when_present"] = requirement.when_present;
  out["requires_any_of"] = requirement.requires_any_of;
}

void to_json(nlohmann::ordered_json& out, const ParamContract& contract) {
  out = nlohmann::ordered_json::object();
  // Empty lists are written as [], not left out.
  out["required_all"] = contract.required_all;
  out["optional"] = contract.optional;
  out["one_of_groups"] = contract.one_of_groups;
  auto conditional = nlohmann::ordered_json::array();
  for (const ConditionalRequirement& requirement : contract.conditional_required) {
    conditional.push_back(requirement);
  }
  out["conditional_required"] = std::move(conditional);
}

std::string compact_json(const ParamContract& contract) {
  // The conversion goes through to_json above; dump() without an indent adds no whitespace.
  return nlohmann::ordered_json(contract).dump();
}

}  // namespace kelm::model::semantic
