#pragma once
// Pruning of merged definitions equal to the base game's. A family whose dedup policy prunes
// single entries (and, for a definition module, whose duplicates the game keeps side by side)
// would load a base-game definition twice if the merged file repeated it; so after a structured
// merge of such a file every top-level statement, and every entry of a decision-style container,
// that means what a base-game statement of the same merge key means is dropped. Only against a
// base-game file the game still loads: a file at the same path replaces it, and a replaced
// directory hides it, so the callers pass no base game there.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::passes {

struct PrunedStatements {
  std::vector<game::eu4::script::parser::AstStatement> statements;  // kept, in input order
  std::size_t dropped = 0;  // top-level statements plus container entries
};

// `base` holds the base game's statements of the same file; pass none where the base game is not
// in effect. Cannot fail: a comparison that fails counts as a difference.
PrunedStatements prune_vanilla_equivalent_statements(std::vector<game::eu4::script::parser::AstStatement> merged,
                                                     std::span<const game::eu4::script::parser::AstStatement> base,
                                                     const game::eu4::content::ContentFamilyDescriptor& family,
                                                     std::string_view game_path);

}  // namespace kelm::merge::passes
