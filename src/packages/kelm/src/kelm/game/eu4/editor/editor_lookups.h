#pragma once
// Two small lookups of the editor: the definition whose key the cursor is on, for hover, and
// whether a candidate instance of a root type passes the type's key filter, for the workspace's
// instance index.

#include <optional>
#include <span>
#include <string>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/compile/rule_pack.h"

namespace kelm::game::eu4::editor {

struct BlockAssignmentAt {
  const script::parser::AstStatement* statement = nullptr;
  script::parser::SpanRange key_span;
};

// The first block assignment of the list (nested blocks are not searched) whose key covers the
// byte offset: from the key's first byte up to, not including, its end.
std::optional<BlockAssignmentAt> find_block_assignment_at(std::span<const script::parser::AstStatement> statements,
                                                          script::parser::SpanInt offset);

// The instance's name when the root type has no key filter, or its filter accepts the last key
// of a non-empty chain; nothing otherwise.
std::optional<std::string> keep_matching_instance(const ::kelm::game::schema::compile::CompiledRoot& root,
                                                  std::span<const std::string> key_chain, std::string name);

}  // namespace kelm::game::eu4::editor
