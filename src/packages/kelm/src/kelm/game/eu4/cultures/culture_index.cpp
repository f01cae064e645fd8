/*
 * Tells whether a path belongs to the culture family and turns one culture document into an index
 * of names and places. The index comes from the hierarchy walk, whose temporary catalogue is then
 * emptied into it by moves.
 */
#include "kelm/game/eu4/cultures/culture_index.h"

#include "kelm/game/eu4/content/families/registry.h"

namespace kelm::game::eu4::cultures {

bool is_culture_document(model::game_path::GamePath path) {
  const auto* family = content::families::eu4().family_for_path(path);
  return family != nullptr && family->matcher.kind == content::ContentFamilyMatcher::Kind::Prefix &&
         family->matcher.path.as_str() == "common/cultures";
}

CultureIndex index_culture_document(const script::ParsedScriptFile& document) {
  auto path = model::game_path::GamePathBuf::parse(document.relative_path);
  // A path that does not parse gives an empty index, the same result as a document that defines
  // nothing.
  if (!path) return {};
  // Module documents are large (every culture with its name lists, once per view): the index
  // copies no block.
  CultureCatalog catalog = culture_catalog_of(*path, document.ast.statements, /*copy_values=*/false);
  CultureIndex index;
  index.groups = std::move(catalog.groups);
  // Groups without fields get no entry here, as in the catalogue.
  for (auto& [group, fields] : catalog.group_metadata) {
    auto& keys = index.group_metadata[group];
    for (auto& field : fields) keys.push_back(std::move(field.first));
  }
  for (auto& [name, definition] : catalog.cultures)
    index.cultures.emplace(name, std::pair{std::move(definition.group),
                                           CultureLocation{std::move(definition.relative_path), definition.key_span}});
  return index;
}

}  // namespace kelm::game::eu4::cultures
