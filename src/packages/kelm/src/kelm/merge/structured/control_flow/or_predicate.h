#pragma once
// Conditional triggers inside an OR block (an alternative holding an `if`/`else` chain) rewritten
// as plain logic after the merge: the block is read into a guard, with each complete chain
// becoming the alternatives "this branch's condition, no earlier one's, and its body", and the
// guard is written back as `OR`, `AND`, `NOT` and the atoms themselves.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/structured/control_flow/guards.h"

namespace kelm::merge::structured::control_flow {

// How the guards of a list's statements combine.
enum class ListMode { And, Or };

// A trigger list as logic. Unlike `normalize_guard`, `if` chains are understood (an open chain
// fails: what it requires when no branch applies is unknown), stray `else`/`else_if` blocks fail,
// and comments are not skipped.
GuardResult trigger_list_guard(AtomTable& table, std::span<const game::eu4::script::parser::AstStatement> statements,
                               const KeyPath& path, ListMode mode);
// One trigger statement: the logic blocks read as logic (a negation only outside any scope), a
// scope block holding exactly one statement looked through, anything else one atom.
GuardResult trigger_statement_guard(AtomTable& table, const game::eu4::script::parser::AstStatement& statement,
                                    const KeyPath& path);

// Statements that stand in for the guard inside a trigger block: the literals themselves for one
// conjunction, one `OR` over the alternatives for several.
std::expected<std::vector<game::eu4::script::parser::AstStatement>, AstAdapterError> render_guard_block(
    const AtomTable& table, const Guard& guard);

// A replacement for the statements (exactly one `OR` of several alternatives, no comments, an
// `if` somewhere inside), or nothing to keep them; failures keep them too.
std::optional<std::vector<game::eu4::script::parser::AstStatement>> simplify_or_predicate(
    const std::vector<game::eu4::script::parser::AstStatement>& statements);

}  // namespace kelm::merge::structured::control_flow
