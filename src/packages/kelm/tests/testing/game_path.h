#pragma once
// A game path from a literal the test knows to be valid.

#include <string_view>

#include "kelm/model/game_path/game_path.h"

namespace kelm::testing {

inline model::game_path::GamePath gp(std::string_view text) { return model::game_path::GamePath::parse(text).value(); }

}  // namespace kelm::testing
