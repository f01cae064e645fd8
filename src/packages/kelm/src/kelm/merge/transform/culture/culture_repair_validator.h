#pragma once
// The check the culture policy runs on a reviewed repair of a culture file: the repaired file
// must still form a valid culture hierarchy on its own.

#include <optional>
#include <string>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::transform::culture {

// None for a valid hierarchy, else "culture repair leaves an invalid hierarchy: {}" with the
// findings' debug rendering.
std::optional<std::string> validate_culture_repair(const model::game_path::GamePathBuf& path,
                                                   const game::eu4::script::parser::AstFile& repaired);

}  // namespace kelm::merge::transform::culture
