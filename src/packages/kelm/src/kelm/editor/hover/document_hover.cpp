// The two hovers of a document and how they combine: the schema's text first, a rule, then the
// provenance, over the schema's range.

#include "kelm/editor/hover/document_hover.h"

#include "kelm/editor/hover/mod_root.h"
#include "kelm/editor/hover/provenance_hover.h"

namespace kelm::game::eu4::editor::hover {

using schema::EditorHover;

std::optional<EditorHover> document_hover(const std::filesystem::path& physical_path,
                                          std::optional<model::game_path::GamePath> game_path,
                                          std::string_view text, std::optional<std::size_t> byte_offset,
                                          const schema::EditorSchema* rules, const schema::TypeInstanceIndex* index) {
  // A missing root does not end the hover: the schema can still answer through the caller's game
  // path.
  const auto root = find_mod_root(physical_path);
  std::optional<EditorHover> from_schema;
  if (rules && byte_offset) {
    if (game_path) from_schema = schema::schema_hover(rules->query(), index, *game_path, text, *byte_offset);
    // The path derived from the mod root is a second try, used when the caller gave no game path
    // or the schema found nothing for it.
    if (!from_schema && root) from_schema = schema::schema_hover(rules->query(), index, root->game_path, text, *byte_offset);
  }
  if (!root || !byte_offset) return from_schema;
  auto from_provenance = provenance_hover(*root, text, *byte_offset);
  if (!from_provenance) return from_schema;
  if (!from_schema) return from_provenance;
  // Only the text is joined. The provenance range covers the whole definition, so the schema's
  // narrower range stays and the other is dropped.
  from_schema->markdown += "\n\n---\n\n";
  from_schema->markdown += from_provenance->markdown;
  return from_schema;
}

}  // namespace kelm::game::eu4::editor::hover
