#pragma once
// The parameter contract of a scripted effect: which parameters a call must, may or must in
// groups give. The registered contracts and their checking live with the game knowledge registry.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelm::model::semantic {

struct ConditionalRequirement {
  std::string when_present;  // a parameter name
  std::vector<std::string> requires_any_of;

  friend bool operator==(const ConditionalRequirement&, const ConditionalRequirement&) = default;
};

struct ParamContract {
  std::vector<std::string> required_all;
  std::vector<std::string> optional;
  std::vector<std::vector<std::string>> one_of_groups;  // at least one of each group
  std::vector<ConditionalRequirement> conditional_required;

  friend bool operator==(const ParamContract&, const ParamContract&) = default;
};

// {"required_all", "optional", "one_of_groups", "conditional_required"} and
// {"when_present", "requires_any_of"}.
void to_json(nlohmann::ordered_json& out, const ConditionalRequirement& requirement);
void to_json(nlohmann::ordered_json& out, const ParamContract& contract);

// The compact form (no whitespace) that registry fingerprints are computed over.
std::string compact_json(const ParamContract& contract);

}  // namespace kelm::model::semantic
