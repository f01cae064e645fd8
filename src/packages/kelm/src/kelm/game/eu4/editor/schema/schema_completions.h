#pragma once
// What may be typed at a cursor of a script document according to the rule pack: rule keys and
// alias names at a key position, the admissible values of a rule reference at a value position.

#include "kelm/game/eu4/editor/schema/interpret/completion_text.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema {

using SchemaCompletion = interpret::EditorCompletionItem;
using SchemaCompletionKind = interpret::CompletionItemKind;

// `line` and `byte_column` count from 0; the line prefix ends at the cursor's byte. `prefix` is
// the word typed before the cursor, lower-cased by the caller; empty admits everything. None
// when the rules have no answer at the cursor.
std::optional<std::vector<SchemaCompletion>> schema_completions(const game::schema::query::CwtQuery& query,
                                                                model::game_path::GamePath path,
                                                                std::string_view text, std::uint32_t line,
                                                                std::uint32_t byte_column, std::string_view prefix,
                                                                const TypeInstanceIndex* index);

// The same over `statements`, the document's parse as `text` reads at `path`, for a caller that
// keeps the parse between requests.
std::optional<std::vector<SchemaCompletion>> schema_completions(
    const game::schema::query::CwtQuery& query, model::game_path::GamePath path, std::string_view text,
    std::span<const script::parser::AstStatement> statements, std::uint32_t line, std::uint32_t byte_column,
    std::string_view prefix, const TypeInstanceIndex* index);

}  // namespace kelm::game::eu4::editor::schema
