#pragma once
// Two tests of culture adaptation: which culture names some source does not define (withheld),
// and whether a culture of a step's result is a rename of an ancestor culture.
//
// The catalogs are ordered maps keyed by culture name; a culture record is read only for the
// block value of the culture in its file (`definition`, or a catalogue entry's `value`).

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/value_comparison.h"

namespace kelm::game::eu4::cultures {

// Each candidate name that at least one source lacks (a null source lacks every name), mapped
// to itself; nothing when there are no sources.
template <typename Candidates, typename Source>
std::map<std::string, std::string> withheld_culture_names(const Candidates& candidates,
                                                          const std::vector<const Source*>& sources) {
  std::map<std::string, std::string> withheld;
  if (sources.empty()) return withheld;
  for (const auto& [name, unused] : candidates) {
    const bool lacking = std::ranges::any_of(sources, [&](const Source* source) {
      return source == nullptr || !source->contains(name);
    });
    if (lacking) withheld.emplace(name, name);
  }
  return withheld;
}

template <typename Record>
const auto& culture_block_of(const Record& record) {
  if constexpr (requires { record.definition; })
    return record.definition;
  else
    return record.value;
}

// The candidate is named like no ancestor culture and no mapping target, and its definition
// equals the ancestor culture's strictly (comments and positions aside).
template <typename Cultures, typename Record>
bool is_rename_candidate(const Cultures& ancestor_cultures, const std::map<std::string, std::string>& mappings,
                         const Record& ancestor, std::string_view candidate_name, const Record& candidate) {
  if (ancestor_cultures.contains(std::string(candidate_name))) return false;
  const bool is_target = std::ranges::any_of(mappings, [&](const auto& mapping) { return mapping.second == candidate_name; });
  if (is_target) return false;
  return merge::address_patch::patch::values_equal(culture_block_of(ancestor), culture_block_of(candidate), /*strict=*/true);
}

}  // namespace kelm::game::eu4::cultures
