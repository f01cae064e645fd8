#pragma once
// The editor's handle on the process-wide compiled rule pack: cheap to copy (a shared
// reference), immutable, and alive for as long as any copy is.

#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"
#include "kelm/game/eu4/editor/schema/localisation_diagnostics.h"
#include "kelm/game/eu4/editor/schema/schema_completions.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/editor/schema/workspace_index.h"
#include "kelm/game/schema/cache/rule_pack_cache.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema {

using LoadedRulePack = kelm::game::schema::cache::LoadedRulePack;
using RulePackSource = kelm::game::schema::cache::RulePackOrigin;

// "embedded", "cache hit" or "compiled from source".
std::string_view rule_pack_source_text(RulePackSource source);

// How the pack was obtained, as owned copies.
struct SchemaInfo {
  using Duration = LoadedRulePack::Duration;
  std::string source_id;  // 64 lower-case hexadecimal digits
  std::optional<std::filesystem::path> schema_dir;
  std::optional<Duration> hash_time;
  std::optional<Duration> cache_time;
  std::optional<Duration> compile_time;
  Duration total_time{};
  std::size_t root_count = 0;
  std::size_t alias_count = 0;
  RulePackSource source = RulePackSource::Embedded;
};

class EditorSchema {
 public:
  // The process-wide pack, loaded on the first successful call. A failed load (a bad
  // KELM_CWTOOLS_SCHEMA_DIR) is returned as its message and tried again by the next call.
  static std::expected<EditorSchema, std::string> active();

  SchemaInfo info() const;

  // The complex-enum values and root-type instances of the workspace's files.
  TypeInstanceIndex workspace(std::span<const WorkspaceSource> sources) const;

  // The document's findings against the rules; `index` is the workspace's, when there is one.
  std::vector<EditorDiagnostic> diagnostics(model::game_path::GamePath path, std::string_view text,
                                            const TypeInstanceIndex* index) const;

  // What may be typed at the cursor: `line` and `byte_column` count from 0, `prefix` is the word
  // before the cursor lower-cased. None when the rules have no answer there.
  std::optional<std::vector<SchemaCompletion>> completions(model::game_path::GamePath path, std::string_view text,
                                                           std::uint32_t line, std::uint32_t byte_column,
                                                           std::string_view prefix,
                                                           const TypeInstanceIndex* index) const;
  // The same over the document's parse (`statements`, as `text` reads at `path`).
  std::optional<std::vector<SchemaCompletion>> completions(model::game_path::GamePath path, std::string_view text,
                                                           std::span<const script::parser::AstStatement> statements,
                                                           std::uint32_t line, std::uint32_t byte_column,
                                                           std::string_view prefix,
                                                           const TypeInstanceIndex* index) const;

  // Localisation keys the document's definitions require and no workspace entry defines.
  std::vector<EditorDiagnostic> localisation_diagnostics(model::game_path::GamePath path, std::string_view text,
                                                         const KnownLocalisationKeys& known) const;

  const LoadedRulePack& pack() const { return *pack_; }
  const kelm::game::schema::query::CwtQuery& query() const { return *pack_->query; }

 private:
  EditorSchema(std::shared_ptr<const LoadedRulePack> pack, std::optional<std::filesystem::path> schema_dir)
      : pack_(std::move(pack)), schema_dir_(std::move(schema_dir)) {}

  std::shared_ptr<const LoadedRulePack> pack_;
  std::optional<std::filesystem::path> schema_dir_;
};

}  // namespace kelm::game::eu4::editor::schema
