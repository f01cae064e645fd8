#pragma once
// The key that ties cached merge results to the project's conflict rules: the base label alone
// when there are no rules, else the label with a digest of every rule.

#include <string>
#include <string_view>

#include "kelm/platform/hash/blake3.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::run {

// Feeds one action: its name, then its payload, each length-prefixed.
void hash_resolution_action(platform::hash::Blake3Hasher& hasher, const project::ResolutionDecision& action);

// "{base_label} resolutions:{hex digest}", or the label itself for an empty map.
std::string resolution_cache_key(std::string_view base_label, const project::ResolutionMap& map);

}  // namespace kelm::merge::run
