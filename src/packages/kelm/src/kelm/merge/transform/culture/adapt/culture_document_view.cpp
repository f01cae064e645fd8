/*
 * Wraps a single parsed document as a one-element list for the culture hierarchy parser and
 * returns its catalogue, or an error text when the path or the content is rejected.
 */
#include "kelm/merge/transform/culture/adapt/culture_document_view.h"

#include <fmt/format.h>

namespace kelm::merge::transform::culture::adapt {

namespace cultures = game::eu4::cultures;

std::expected<cultures::CultureCatalog, std::string> culture_document_view(
    const game::eu4::script::ParsedScriptFile& document) {
  const auto path = model::game_path::GamePathBuf::parse(document.relative_path);
  if (!path) return std::unexpected(fmt::format("invalid culture parent view: not a game path `{}`", document.relative_path));
  // The parser takes a list of documents, so definitions found elsewhere play no part in the
  // result.
  const cultures::CultureDocument documents[] = {
      {*path, game::eu4::script::parser::AstFile{document.relative_path, document.ast.statements}}};
  auto catalog = cultures::parse_culture_hierarchy(documents);
  if (!catalog) return std::unexpected(fmt::format("invalid culture parent view: {}", cultures::debug_findings(catalog.error())));
  return std::move(*catalog);
}

}  // namespace kelm::merge::transform::culture::adapt
