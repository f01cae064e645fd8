/*
 * Connects the editor to the compiled rule pack. A handle comes from active(), which passes on
 * either the loaded pack or the load error; the other methods hand the pack's query, with the
 * caller's document or workspace, to the free functions that do the work. The handle stores no
 * document or index, so callers pass the current text and workspace index on each call.
 */
#include "kelm/game/eu4/editor/schema/editor_schema.h"

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/editor/schema/localisation_diagnostics.h"
#include "kelm/game/eu4/editor/schema/schema_diagnostics.h"

namespace kelm::game::eu4::editor::schema {

std::string_view rule_pack_source_text(RulePackSource source) {
  switch (source) {
    case RulePackSource::Embedded: return "embedded";
    case RulePackSource::CacheHit: return "cache hit";
    case RulePackSource::CompiledFromSource: return "compiled from source";
  }
  // Reached only by a value outside the enumerators; a return is still needed after the switch.
  return "embedded";
}

std::expected<EditorSchema, std::string> EditorSchema::active() {
  auto loaded = cwt::try_rule_pack();
  // The message is moved out of the local result, so a failure reaches the caller as plain text
  // and no handle is built.
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return EditorSchema(std::move(loaded->pack), std::move(loaded->schema_dir));
}

SchemaInfo EditorSchema::info() const {
  // The root and alias counts are read from the compiled pack behind the query, while the timings
  // and origin come from the load record around it.
  const auto& compiled = pack_->query->pack();
  return SchemaInfo{
      .source_id = pack_->source_id.to_hex(),
      .schema_dir = schema_dir_,
      .hash_time = pack_->hash_time,
      .cache_time = pack_->cache_time,
      .compile_time = pack_->compile_time,
      .total_time = pack_->total_time,
      .root_count = compiled.roots.size(),
      .alias_count = compiled.aliases.size(),
      .source = pack_->origin,
  };
}

TypeInstanceIndex EditorSchema::workspace(std::span<const WorkspaceSource> sources) const {
  return build_type_instance_index(query(), sources);
}

std::vector<EditorDiagnostic> EditorSchema::diagnostics(model::game_path::GamePath path, std::string_view text,
                                                        const TypeInstanceIndex* index) const {
  return schema_diagnostics(query(), path, text, index);
}

std::optional<std::vector<SchemaCompletion>> EditorSchema::completions(model::game_path::GamePath path,
                                                                      std::string_view text, std::uint32_t line,
                                                                      std::uint32_t byte_column,
                                                                      std::string_view prefix,
                                                                      const TypeInstanceIndex* index) const {
  return schema_completions(query(), path, text, line, byte_column, prefix, index);
}

std::optional<std::vector<SchemaCompletion>> EditorSchema::completions(
    model::game_path::GamePath path, std::string_view text, std::span<const script::parser::AstStatement> statements,
    std::uint32_t line, std::uint32_t byte_column, std::string_view prefix, const TypeInstanceIndex* index) const {
  return schema_completions(query(), path, text, statements, line, byte_column, prefix, index);
}

std::vector<EditorDiagnostic> EditorSchema::localisation_diagnostics(model::game_path::GamePath path,
                                                                     std::string_view text,
                                                                     const KnownLocalisationKeys& known) const {
  // The schema:: qualifier is required: inside this method the unqualified name finds the member,
  // which hides the free function.
  return schema::localisation_diagnostics(query(), path, text, known);
}

}  // namespace kelm::game::eu4::editor::schema
