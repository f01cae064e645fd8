#pragma once
// The JSON form of a build profile (the data command's --profile-out): keys in declaration
// order, `encoded_sections` left out when empty, a stage's `counts` left out when empty.
#include <string>

#include "kelm/game/eu4/base/snapshot/build_observer.h"

namespace kelm::game::eu4::base::snapshot {

// Pretty-printed with two spaces, no newline after the final brace.
std::string build_profile_json(const BaseBuildProfile& profile);

}  // namespace kelm::game::eu4::base::snapshot
