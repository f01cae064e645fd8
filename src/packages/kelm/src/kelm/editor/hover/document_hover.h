#pragma once
// The hover of a script document: what the rules say about the key under the cursor, and for a
// merged mod which mods the definition under it came from.

#include "kelm/game/eu4/editor/schema/editor_schema.h"
#include "kelm/game/eu4/editor/schema/schema_hover.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/model/game_path/game_path.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kelm::game::eu4::editor::hover {

// `physical_path` is the document's absolute path; `game_path` the caller's, when it knows one.
// `byte_offset` is the cursor, absent when the editor's position names no place in the text.
// The range is a byte span of `text`: the hovered key's, or the definition's when only the
// provenance answers.
std::optional<kelm::game::eu4::editor::schema::EditorHover> document_hover(
    const std::filesystem::path& physical_path, std::optional<model::game_path::GamePath> game_path,
    std::string_view text, std::optional<std::size_t> byte_offset,
    const kelm::game::eu4::editor::schema::EditorSchema* rules,
    const kelm::game::eu4::editor::schema::TypeInstanceIndex* index);

}  // namespace kelm::game::eu4::editor::hover
