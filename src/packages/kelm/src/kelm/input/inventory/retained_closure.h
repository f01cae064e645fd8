#pragma once
// The documents that can influence a set of retained game paths: those the engine loads into
// the same database as a retained path, and, where the engine rules say nothing, those that
// form the same definition module of a content family.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::input::inventory {

// The candidates (the mods' inventory paths, then the base game's) that enter the closure of
// `retained`, as an ordered set. Engine rules are used when `game_version` names the version
// they describe. The error is the engine rules' text when two databases claim one path.
[[nodiscard]] std::expected<std::set<std::string>, std::string> retained_closure(
    const std::set<std::string>& retained, const std::vector<std::string_view>& candidates,
    const std::optional<std::string>& game_version);

}  // namespace kelm::input::inventory
