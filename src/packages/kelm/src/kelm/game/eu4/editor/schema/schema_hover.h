#pragma once
// What the rule pack says about the key under a cursor, as Markdown: its rule's text, the values
// it takes and the scopes it is used in and opens.

#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/script/parser/span.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::game::eu4::editor::schema {

// A hover's Markdown and the byte span it is about; the caller converts the span to positions.
struct EditorHover {
  std::string markdown;
  script::parser::SpanRange range;
};

// None when the cursor is on no key, the key has no binding or no rule there, or its rule has
// no text.
std::optional<EditorHover> schema_hover(const game::schema::query::CwtQuery& query, const TypeInstanceIndex* index,
                                        model::game_path::GamePath path, std::string_view text,
                                        std::size_t byte_offset);

}  // namespace kelm::game::eu4::editor::schema
