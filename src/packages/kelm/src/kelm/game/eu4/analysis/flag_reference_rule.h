#pragma once
// Flags that a scripted effect builds from a parameter ("has_country_flag = done_$tag$"),
// instantiated at every call: a flag that a call makes the effect read but that nothing in the
// playset sets is reported.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::analysis {

enum class FlagUse : std::uint8_t { Set, Read };

struct FlagCommand {
  std::string_view flag_scope;  // "heir", "ruler", "global", "country", "consort", "province"
  FlagUse use;
  friend bool operator==(const FlagCommand&, const FlagCommand&) = default;
};

// The flag command a statement key is (exact, case-sensitive); none for other keys.
std::optional<FlagCommand> classify_flag_key(std::string_view key);

// Parameter name to bound value, in written order; a later binding of a name wins.
std::unordered_map<std::string, std::string> parameter_bindings_map(
    const std::vector<std::pair<std::string, std::string>>& bindings);

RuleFindings check_flag_references(const model::semantic::SemanticIndex& index);

}  // namespace kelm::game::eu4::analysis
