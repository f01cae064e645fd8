#pragma once
// The analysed vanilla game in memory: its inventory, documents, semantic index records without
// contributor ids, and its parsed script files as one opaque stored byte string. Built once per
// base build, rebuilt once per load from snapshot.bin, never changed afterwards.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/documents/text_document.h"
#include "kelm/game/eu4/script/parse_cache/stored_parsed_script_file.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm/util/shared_bytes.h"

namespace kelm::game::eu4::base::snapshot {

using model::scope::MaybeScope;
using model::scope::ScopeSet;

// Paths are game-relative path texts; decoding validates every one of them.
struct BaseInventoryDocument {
  model::semantic::Text path;  // shared with the index records of the same file
  model::semantic::DocumentFamily family = model::semantic::DocumentFamily::Clausewitz;
  bool parse_ok = true;
  friend bool operator==(const BaseInventoryDocument&, const BaseInventoryDocument&) = default;
};

// A scope node; its own id is its position in `scopes`.
struct BaseScopeNode {
  model::semantic::ScopeKind kind = model::semantic::ScopeKind::Block;
  std::optional<std::uint64_t> parent;
  MaybeScope this_scope;
  model::semantic::ScopeAliases aliases;
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  model::semantic::Text key;
  friend bool operator==(const BaseScopeNode&, const BaseScopeNode&) = default;
};

struct BaseSymbolDefinition {
  model::semantic::SymbolKind kind = model::semantic::SymbolKind::ScriptedEffect;
  std::string id;
  std::string module;
  std::string name;  // the key parameter contracts are registered under
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t scope_id = 0;
  MaybeScope this_scope;
  MaybeScope inferred_this;  // the declared scope type
  ScopeSet inferred_scopes;
  ScopeSet from_scopes;
  ScopeSet root_scopes;
  std::vector<std::string> parameters;
  std::vector<std::string> optional_parameters;
  std::optional<model::semantic::ParamContract> param_contract;
  std::vector<std::string> block_parameters;
  friend bool operator==(const BaseSymbolDefinition&, const BaseSymbolDefinition&) = default;
};

struct BaseSymbolReference {
  model::semantic::SymbolKind kind = model::semantic::SymbolKind::ScriptedEffect;
  std::string name;
  std::string module;
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t scope_id = 0;
  std::vector<std::string> argument_names;
  std::vector<std::pair<std::string, std::string>> arguments;
  friend bool operator==(const BaseSymbolReference&, const BaseSymbolReference&) = default;
};

struct BaseAliasUsage {
  model::semantic::Text alias;
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t scope_id = 0;
  friend bool operator==(const BaseAliasUsage&, const BaseAliasUsage&) = default;
};

struct BaseKeyUsage {
  model::semantic::Text key;
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t scope_id = 0;
  MaybeScope this_scope;
  friend bool operator==(const BaseKeyUsage&, const BaseKeyUsage&) = default;
};

struct BaseScalarAssignment {
  model::semantic::Text key;
  model::semantic::Text value;
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t scope_id = 0;
  friend bool operator==(const BaseScalarAssignment&, const BaseScalarAssignment&) = default;
};

struct BaseResourceReference {
  model::semantic::Text kind;
  model::semantic::Text value;
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  friend bool operator==(const BaseResourceReference&, const BaseResourceReference&) = default;
};

// One record type for localisation definitions and duplicates, UI definitions, CSV rows and
// JSON properties: a key or name, a path and two numbers (line and column; previous line and
// line for a duplicate).
struct BaseResourceEntry {
  model::semantic::Text key;
  model::semantic::Text path;  // shared with the index records of the same file
  std::uint64_t first = 1;
  std::uint64_t second = 1;
  friend bool operator==(const BaseResourceEntry&, const BaseResourceEntry&) = default;
};

// Only the four families' counts; cache hits and misses are not part of a snapshot.
using script::documents::DocumentParseStats;

// Where one parsed script file lies in `parsed_scripts`, keyed by contributor id and game path.
using ParsedScriptPlace = script::parse_cache::StoredParsedScriptPlace;

// The three record sections (symbols and scopes; localisation, interface and resources;
// structured data) of a snapshot loaded from the mapped decoded file, left where they lie: their
// archives were read and checked when the file was written and are checked again as archives
// when it is mapped, and the records are read straight into the index that `to_semantic_index`
// makes. Holding no copy of them is what keeps the base game out of anonymous memory.
struct MappedIndexSections {
  struct Section {
    std::span<const std::uint8_t> archive;
    std::shared_ptr<const void> keeper;  // the mapping
  };
  static constexpr std::size_t kCount = 3;
  std::array<Section, kCount> sections;  // in section order
  bool present() const { return sections[0].keeper != nullptr; }
};

struct BaseAnalysisSnapshot {
  std::string game;
  std::string game_version;
  std::string analysis_rules_version;
  std::string generated_by_cli_version;
  std::vector<std::string> inventory_paths;
  std::vector<BaseInventoryDocument> documents;
  util::SharedBytes parsed_scripts;  // owned, or borrowed from the mapped decoded file
  std::vector<BaseScopeNode> scopes;
  std::vector<BaseSymbolDefinition> symbol_definitions;
  std::vector<BaseSymbolReference> symbol_references;
  std::vector<BaseAliasUsage> alias_usages;
  std::vector<BaseKeyUsage> key_usages;
  std::vector<BaseScalarAssignment> scalar_assignments;
  std::vector<BaseResourceEntry> localisation_definitions;
  std::vector<BaseResourceEntry> localisation_duplicates;
  std::vector<BaseResourceEntry> ui_definitions;
  std::vector<BaseResourceReference> resource_references;
  std::vector<BaseResourceEntry> csv_rows;
  std::vector<BaseResourceEntry> json_properties;
  std::uint64_t script_parse_issue_count = 0;
  std::uint64_t document_count = 0;
  DocumentParseStats parse_stats;
  // Present only in a snapshot loaded from the decoded file: the record lists above are then
  // empty and the records are read from here.
  MappedIndexSections mapped_index;
  // Where each parsed script lies, when the decoded file recorded it (every record was validated
  // as it was written): `locate_parsed_scripts` then answers from here. Not part of equality.
  std::optional<std::vector<ParsedScriptPlace>> parsed_script_places;

  // Equal records, wherever they are held.
  friend bool operator==(const BaseAnalysisSnapshot& a, const BaseAnalysisSnapshot& b);

  // A copy whose record lists hold the records, read from the mapping where they lie there.
  BaseAnalysisSnapshot with_records() const;

  // Projects the index's records, dropping contributor ids (and scope nodes' own ids).
  static BaseAnalysisSnapshot from_semantic_index_with_parsed_scripts(std::string_view game_version,
                                                                      std::vector<std::string> inventory_paths,
                                                                      const model::semantic::SemanticIndex& index,
                                                                      const DocumentParseStats& parse_stats,
                                                                      std::vector<std::uint8_t> parsed_scripts);

  // A new index whose records carry "__game__{game}" as contributor, scope ids as positions,
  // declared scope types folded into empty scope sets and parameter contracts settled. Its lists
  // keep room for the records of `room_for`, so appending those indexes moves no base record.
  // Records left in the mapping are read straight into it, in parallel.
  model::semantic::SemanticIndex to_semantic_index(
      std::span<const model::semantic::SemanticIndex* const> room_for = {}) const;

  // The base game's parsed script files, their physical paths under `game_root`; the reader's
  // error text on damaged bytes.
  std::expected<std::vector<script::ParsedScriptFile>, std::string> decode_parsed_scripts(
      const std::filesystem::path& game_root) const;
  // The same files one at a time: where each lies, every record validated as above (one is
  // decoded at a time and dropped), then the file at one place, decoded alone.
  std::expected<std::vector<ParsedScriptPlace>, std::string> locate_parsed_scripts() const;
  std::expected<script::ParsedScriptFile, std::string> decode_parsed_script(
      const ParsedScriptPlace& place, const std::filesystem::path& game_root) const;

  // Item counts the build reports per section (of the held lists: a built snapshot's).
  std::uint64_t inventory_documents_items() const { return inventory_paths.size() + documents.size() + 14; }
  std::uint64_t symbol_scope_items() const;
  std::uint64_t localisation_ui_resources_items() const;
  std::uint64_t structured_data_items() const { return csv_rows.size() + json_properties.size(); }
};

// "__game__" followed by the game id.
std::string base_game_mod_id(std::string_view game);

}  // namespace kelm::game::eu4::base::snapshot
