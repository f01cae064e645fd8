#pragma once
// The "kelm: {key} from {mods}" comment written above each top-level definition that some mod's
// version reached, shared by both merge backends.

#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/backend/unit_conflicts.h"
#include "kelm/merge/structured/tree_kernel/merge_evidence.h"

namespace kelm::merge::backend {

// Mods are shown by display name where one is known, else by id. Display names may carry any
// byte, so control characters become spaces: a comment must stay one line.
void insert_contributor_comments(std::vector<game::eu4::script::parser::AstStatement>& statements,
                                 const structured::tree_kernel::ContributorsByKey& contributors, const ModNames& names);

}  // namespace kelm::merge::backend
