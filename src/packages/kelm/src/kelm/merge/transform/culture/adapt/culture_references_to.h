#pragma once
// Which contributor files reference given cultures, by the mods' indexes and the base game's.

#include <map>
#include <set>
#include <string>
#include <utility>

#include "kelm/input/resolve/input_inventory.h"

namespace kelm::merge::transform::culture::adapt {

// (mod id, game path) pairs.
using CultureReferencePairs = std::set<std::pair<std::string, std::string>>;

// (mod id, game path) of every mod file that names one of the cultures (the map's keys) in a
// culture reference or a culture-keyed scalar assignment; a base-game file that does is reported
// through each mod contribution to the same path.
CultureReferencePairs culture_references_to(const kelm::input::resolve::InputInventory& inputs,
                                            const std::map<std::string, std::string>& cultures);

// The same, by the culture named.
std::map<std::string, CultureReferencePairs> culture_references_by_culture(
    const kelm::input::resolve::InputInventory& inputs, const std::map<std::string, std::string>& cultures);

}  // namespace kelm::merge::transform::culture::adapt
