#pragma once
// Projects a parsed rule file into SchemaNode records.

#include "kelm/game/schema/error.h"
#include "kelm/game/schema/syntax/paradox_tree.h"
#include "kelm/game/schema/syntax/schema_node.h"

#include <expected>
#include <vector>

namespace kelm::game::schema::syntax {

// The top-level records of the file, or the first node the walk cannot accept.
std::expected<std::vector<SchemaNode>, SchemaProjectionError> project_source_file(const Tree& tree);

// The first zero-width token the parser had to invent (an unclosed block), if any.
std::optional<SchemaProjectionError> first_missing_token(const Tree& tree);

}  // namespace kelm::game::schema::syntax
