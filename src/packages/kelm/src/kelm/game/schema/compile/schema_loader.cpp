/*
 * Turns a directory of rule files into one schema graph. Each file is read, its line endings are
 * normalized and its bytes decoded; the text is then parsed, projected into records and compiled
 * into the shared graph. The first error ends the load, and the partly filled graph is dropped.
 * After the last file the graph is moved into `finish_schema_graph`, which returns the pack.
 */
#include "kelm/game/schema/compile/schema_loader.h"

#include "kelm/game/schema/compile/rule_compiler.h"
#include "kelm/game/schema/syntax/paradox_tree.h"
#include "kelm/game/schema/syntax/projection.h"

#include <algorithm>

namespace kelm::game::schema::compile {
namespace {

std::uint32_t line_of(std::string_view text, std::uint32_t offset) {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text.size()));
  return static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + offset, '\n')) + 1;
}

CwtLoadError located(CwtLoadError e, const std::filesystem::path& file, std::string_view text, std::uint32_t offset) {
  e.location = SchemaErrorLocation{file, line_of(text, offset)};
  return e;
}

}  // namespace

std::expected<void, CwtLoadError> load_rule_text(SchemaGraph& graph, const std::filesystem::path& file,
                                                 std::string_view text) {
  std::optional<syntax::Tree> tree;
  {
    syntax::Parser parser;
    std::string why;
    if (!parser.set_language(syntax::paradox_language(), &why))
      return std::unexpected(CwtLoadError::syntax_error({SchemaSyntaxError::Kind::Language, why}));
    tree = parser.parse(text);
  }
  if (!tree) {
    return std::unexpected(located(CwtLoadError::syntax_error({SchemaSyntaxError::Kind::ParseReturnedNone, {}}), file, text, 0));
  }
  auto nodes = syntax::project_source_file(*tree);
  if (!nodes) return std::unexpected(located(CwtLoadError::projection_error(nodes.error()), file, text, nodes.error().start));
  // An unclosed block would otherwise lose every rule after it without a word.
  if (auto missing = syntax::first_missing_token(*tree))
    return std::unexpected(located(CwtLoadError::projection_error(*missing), file, text, missing->start));
  return compile_rule_file(graph, file, *nodes);
}

std::expected<SchemaPack, CwtLoadError> load_schema_pack(const std::filesystem::path& root, const source::CwtSchemaId& id) {
  SchemaGraph graph;
  auto files = source::discover_rule_files(root);
  if (!files) return std::unexpected(files.error());
  for (const auto& file : *files) {
    auto bytes = source::read_file_bytes(file);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string text = source::decode_rule_text(source::normalize_line_endings(std::move(*bytes)));
    // The text passed on is the normalized one, so error offsets and line numbers refer to it and
    // not to the raw bytes.
    if (auto r = load_rule_text(graph, file, text); !r) return std::unexpected(r.error());
  }
  return finish_schema_graph(std::move(graph), id);
}

}  // namespace kelm::game::schema::compile
