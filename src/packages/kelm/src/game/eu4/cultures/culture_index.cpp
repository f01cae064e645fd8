/*
 * Recognises culture files by the content family of their path and builds a culture catalog from
 * one parsed file; a relative path that does not parse as a game path gives an empty catalog.
 */
#include "game/eu4/cultures/culture_index.h"

#include "game/eu4/content/families/registry.h"

namespace kelm::game::eu4::cultures {

bool is_culture_document(model::game_path::GamePath path) {
  const auto* family = content::families::eu4().family_for_path(path);
  return family != nullptr && family->matcher.kind == content::ContentFamilyMatcher::Kind::Prefix &&
         family->matcher.path.as_str() == "common/cultures";
}

CultureCatalog index_culture_document(const script::ParsedScriptFile& document) {
  auto path = model::game_path::GamePathBuf::parse(document.relative_path);
  if (!path) return {};
  return culture_catalog_of(*path, document.ast.statements);
}

}  // namespace kelm::game::eu4::cultures
