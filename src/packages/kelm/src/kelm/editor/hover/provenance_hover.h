#pragma once
// Which mods the last merge took a definition from, read from the provenance sidecar the merge
// wrote into the merged mod.

#include "kelm/editor/hover/mod_root.h"
#include "kelm/game/eu4/editor/schema/schema_hover.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::game::eu4::editor::hover {

// Control characters become spaces and ASCII punctuation is escaped with a backslash, so that an
// id or name shows as written.
std::string escape_markdown(std::string_view text);

// None unless the document is an unedited merged file of a family keyed by assignment key, the
// cursor is inside a definition whose key is unique in the file, and a sidecar that is not stale
// records mods for it. The range is the definition's span.
std::optional<schema::EditorHover> provenance_hover(const ModRoot& root, std::string_view text,
                                                    std::size_t byte_offset);

}  // namespace kelm::game::eu4::editor::hover
