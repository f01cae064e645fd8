/*
 * Converts between the semantic index of the base game and the snapshot form that stores it. Going
 * in, each record is copied without its contributor, which is the same for the whole snapshot;
 * coming out, to_semantic_index puts that contributor back, taking the records either from the
 * held lists or from mapped sections. It then settles scopes and parameter contracts on the
 * definitions, so both sources end in the same finishing step. Parsed scripts travel separately as
 * encoded bytes, which can be decoded all together or one place at a time.
 */
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"

#include <fmt/format.h>

#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parse_cache/stored_parsed_script_file.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::base::snapshot {

namespace sem = model::semantic;

namespace {

// Copies `in` element by element through `fn`, with the final length (and `room` more) reserved
// once.
template <typename Out, typename In, typename Fn>
std::vector<Out> project(const std::vector<In>& in, Fn&& fn, std::size_t room = 0) {
  std::vector<Out> out;
  // The extra room lets a caller append other records later without moving the list. With 1000
  // base records and a room of 50, capacity for 1050 is reserved at once.
  out.reserve(in.size() + room);
  for (const auto& e : in) out.push_back(fn(e));
  return out;
}

template <typename Record>
BaseResourceEntry line_entry(const Record& r) {
  // Fills the entry's two number slots with line and column; localisation duplicates use the same
  // slots differently.
  return BaseResourceEntry{r.key, r.path, r.line, r.column};
}

// Stats members other than these four keep their default values in the snapshot, so they play no
// part in comparing snapshots built here.
DocumentParseStats family_counts_only(const DocumentParseStats& stats) {
  DocumentParseStats out;
  out.clausewitz = stats.clausewitz;
  out.localisation = stats.localisation;
  out.csv = stats.csv;
  out.json = stats.json;
  return out;
}

// A scripted effect without a contract gets the registered one; other kinds carry none.
void settle_param_contract(sem::SymbolDefinition& d) {
  // Any contract found on another kind is cleared, even if the stored record carried one.
  if (d.kind != sem::SymbolKind::ScriptedEffect) {
    d.param_contract.reset();
  } else if (!d.param_contract) {
    // Looked up by name, and only when the record has none: a stored contract wins over the
    // registered one.
    d.param_contract = analysis::param_contracts::lookup_param_contract(d.name);
  }
}

// Folds a declared scope the empty set lacks into it and settles the contract, as the index
// holds a base definition.
void finish_definition(sem::SymbolDefinition& d) {
  // A declared scope the mask cannot hold (only damaged data has one) is left out.
  if (d.inferred_scopes.empty() && d.inferred_this.is_known() && d.inferred_this.scope.value < ScopeSet::kCapacity) {
    // Runs only for an empty set. A known declared scope with value 3 turns the empty set into one
    // holding 3, while a set that already has members is left alone even if the declared scope is
    // not among them.
    d.inferred_scopes.insert(d.inferred_this.scope);
  }
  // Done for every definition, whether or not the scope step applied.
  settle_param_contract(d);
}

// The contributor text of every base record: the game's is made once and never counted, so the
// threads that fill millions of records do not contend for one reference count.
sem::Text base_mod_text(std::string_view game) {
  static const sem::Text eu4 = sem::Text::lasting(base_game_mod_id("eu4"));
  // Any other game gets a freshly made text; to_semantic_index asks once per build and copies the
  // result into the records.
  return game == "eu4" ? eu4 : sem::Text(base_game_mod_id(game));
}

// Every member but where the records lie.
auto compared_members(const BaseAnalysisSnapshot& s) {
  // The tuple holds references into `s`, so nothing is copied and it must not outlive `s`. A
  // member added to the snapshot takes part in equality only once it is listed here.
  return std::tie(s.game, s.game_version, s.analysis_rules_version, s.generated_by_cli_version, s.inventory_paths,
                  s.documents, s.parsed_scripts, s.scopes, s.symbol_definitions, s.symbol_references, s.alias_usages,
                  s.key_usages, s.scalar_assignments, s.localisation_definitions, s.localisation_duplicates,
                  s.ui_definitions, s.resource_references, s.csv_rows, s.json_properties, s.script_parse_issue_count,
                  s.document_count, s.parse_stats);
}

}  // namespace

// For eu4 this gives __game__eu4, the contributor id carried by base records in the index.
std::string base_game_mod_id(std::string_view game) { return fmt::format("__game__{}", game); }

bool operator==(const BaseAnalysisSnapshot& a, const BaseAnalysisSnapshot& b) {
  if (&a == &b) return true;
  // If either side keeps records in mapped sections, both are first turned into held form, so a
  // mapped snapshot equals a held one with the same records. The copies have no mapped index, so
  // the nested comparison goes straight to the members and does not come back here. This path
  // copies both snapshots in full.
  if (a.mapped_index.present() || b.mapped_index.present()) return a.with_records() == b.with_records();
  return compared_members(a) == compared_members(b);
}

// The result holds its records in its own lists. A snapshot without a mapped index comes back as a
// plain copy.
BaseAnalysisSnapshot BaseAnalysisSnapshot::with_records() const {
  BaseAnalysisSnapshot out = *this;
  if (!mapped_index.present()) return out;
  // Cleared in the copy only; the loop reads the sections through this object's own mapped_index.
  out.mapped_index = {};
  for (std::size_t i = 0; i < MappedIndexSections::kCount; ++i) {
    // Section i of the table describes archive i, so the two must keep the same order. Each read
    // fills the lists of `out` that the section covers.
    const auto read = read_section_archive(kMappedIndexSections[i], mapped_index.sections[i].archive, out);
    KELM_ASSERT(read.has_value(), "a mapped record section was validated when it was loaded");
  }
  return out;
}

// The index is only read, while the paths and script bytes are taken by value and moved in. Every
// list keeps the order of the index, which to_semantic_index relies on for scopes.
BaseAnalysisSnapshot BaseAnalysisSnapshot::from_semantic_index_with_parsed_scripts(
    std::string_view game_version, std::vector<std::string> inventory_paths, const sem::SemanticIndex& index,
    const DocumentParseStats& parse_stats, std::vector<std::uint8_t> parsed_scripts) {
  BaseAnalysisSnapshot s;
  s.game = "eu4";
  s.game_version = std::string(game_version);
  // Records the rules in force at build time, which also take part in snapshot equality.
  s.analysis_rules_version = version::analysis_rules_version();
  s.generated_by_cli_version = std::string(kGeneratedByCliVersion);
  s.inventory_paths = std::move(inventory_paths);
  s.parsed_scripts = std::move(parsed_scripts);
  s.documents = project<BaseInventoryDocument>(
      index.documents, [](const sem::DocumentRecord& d) { return BaseInventoryDocument{d.path, d.family, d.parse_ok}; });
  // A scope's own number is not stored. It is given back from the position in the list, so
  // dropping or reordering entries here would make the scope_id values of other records point at
  // the wrong scope.
  s.scopes = project<BaseScopeNode>(index.scopes, [](const sem::ScopeNode& n) {
    return BaseScopeNode{n.kind, n.parent, n.this_scope, n.aliases, n.path, n.line, n.column, n.key};
  });
  // The initialisers are positional, so this order has to follow the members of the record;
  // to_semantic_index lists the same fields with the contributor added after the name.
  s.symbol_definitions = project<BaseSymbolDefinition>(index.symbol_definitions, [](const sem::SymbolDefinition& d) {
    return BaseSymbolDefinition{d.kind,           d.id,           d.module,          d.name,
                                d.path,           d.line,         d.column,          d.scope_id,
                                d.this_scope,     d.inferred_this, d.inferred_scopes, d.from_scopes,
                                d.root_scopes,    d.parameters,   d.optional_parameters, d.param_contract,
                                d.block_parameters};
  });
  s.symbol_references = project<BaseSymbolReference>(index.symbol_references, [](const sem::SymbolReference& r) {
    return BaseSymbolReference{r.kind,   r.name,     r.module,         r.path,     r.line,
                               r.column, r.scope_id, r.argument_names, r.arguments};
  });
  s.alias_usages = project<BaseAliasUsage>(index.alias_usages, [](const sem::AliasUsage& a) {
    return BaseAliasUsage{a.alias, a.path, a.line, a.column, a.scope_id};
  });
  s.key_usages = project<BaseKeyUsage>(index.key_usages, [](const sem::KeyUsage& k) {
    return BaseKeyUsage{k.key, k.path, k.line, k.column, k.scope_id, k.this_scope};
  });
  s.scalar_assignments = project<BaseScalarAssignment>(index.scalar_assignments, [](const sem::ScalarAssignment& a) {
    return BaseScalarAssignment{a.key, a.value, a.path, a.line, a.column, a.scope_id};
  });
  s.localisation_definitions =
      project<BaseResourceEntry>(index.localisation_definitions, line_entry<sem::LocalisationDefinition>);
  s.localisation_duplicates =
      project<BaseResourceEntry>(index.localisation_duplicates, [](const sem::LocalisationDuplicate& d) {
        return BaseResourceEntry{d.key, d.path, d.previous_line, d.line};
      });
  s.ui_definitions = project<BaseResourceEntry>(index.ui_definitions, [](const sem::UiDefinition& u) {
    return BaseResourceEntry{u.name, u.path, u.line, u.column};
  });
  s.resource_references = project<BaseResourceReference>(index.resource_references, [](const sem::ResourceReference& r) {
    return BaseResourceReference{r.kind, r.value, r.path, r.line, r.column};
  });
  s.csv_rows = project<BaseResourceEntry>(index.csv_rows, line_entry<sem::CsvRow>);
  s.json_properties = project<BaseResourceEntry>(index.json_properties, line_entry<sem::JsonProperty>);
  // Counts issues of the clausewitz family alone; the issues themselves are not stored.
  s.script_parse_issue_count = parse_stats.clausewitz.issues;
  s.document_count = index.documents.size();
  s.parse_stats = family_counts_only(parse_stats);
  return s;
}

namespace {

// How many records list `member` of the indexes `room_for` hold together.
template <typename List>
std::size_t records_to_come(std::span<const sem::SemanticIndex* const> room_for, List sem::SemanticIndex::*member) {
  std::size_t n = 0;
  // The pointers are followed unchecked, so `room_for` must not contain null. With two indexes
  // holding 30 and 20 records of this list, the result is 50; an empty span gives 0.
  for (const auto* more : room_for) n += (more->*member).size();
  return n;
}

// The held record lists of `s` as the index holds them, contributor `mod` on each.
void project_held_records(const BaseAnalysisSnapshot& s, const sem::Text& mod,
                          std::span<const sem::SemanticIndex* const> room_for, sem::SemanticIndex& index) {
  // Written as a loop instead of through project, because each scope needs its position as its
  // number.
  index.scopes.reserve(s.scopes.size() + records_to_come(room_for, &sem::SemanticIndex::scopes));
  for (const auto& n : s.scopes) {
    // The list size before the push is the new scope's number: the first gets 0, the next 1. This
    // holds because the list starts empty.
    index.scopes.push_back(sem::ScopeNode{index.scopes.size(), n.kind, n.parent, n.this_scope, n.aliases, mod, n.path,
                                          n.line, n.column, n.key});
  }
  // Only the room is reserved for the indexes in `room_for`; none of their records are copied
  // here.
  index.symbol_definitions = project<sem::SymbolDefinition>(s.symbol_definitions, [&](const BaseSymbolDefinition& d) {
    return sem::SymbolDefinition{d.kind,          d.id,           d.module,          d.name,
                                 mod,             d.path,         d.line,            d.column,
                                 d.scope_id,      d.this_scope,   d.inferred_this,   d.inferred_scopes,
                                 d.from_scopes,   d.root_scopes,  d.parameters,      d.optional_parameters,
                                 d.param_contract, d.block_parameters};
  }, records_to_come(room_for, &sem::SemanticIndex::symbol_definitions));
  // The contributor text is captured by reference and copied into each record, so all records name
  // the same contributor.
  index.symbol_references = project<sem::SymbolReference>(s.symbol_references, [&](const BaseSymbolReference& r) {
    return sem::SymbolReference{r.kind,   r.name,   r.module,   mod,
                                r.path,   r.line,   r.column,   r.scope_id,
                                r.argument_names, r.arguments};
  }, records_to_come(room_for, &sem::SemanticIndex::symbol_references));
  index.alias_usages = project<sem::AliasUsage>(s.alias_usages, [&](const BaseAliasUsage& a) {
    return sem::AliasUsage{a.alias, mod, a.path, a.line, a.column, a.scope_id};
  }, records_to_come(room_for, &sem::SemanticIndex::alias_usages));
  index.key_usages = project<sem::KeyUsage>(s.key_usages, [&](const BaseKeyUsage& k) {
    return sem::KeyUsage{k.key, mod, k.path, k.line, k.column, k.scope_id, k.this_scope};
  }, records_to_come(room_for, &sem::SemanticIndex::key_usages));
  index.scalar_assignments = project<sem::ScalarAssignment>(s.scalar_assignments, [&](const BaseScalarAssignment& a) {
    return sem::ScalarAssignment{a.key, a.value, mod, a.path, a.line, a.column, a.scope_id};
  }, records_to_come(room_for, &sem::SemanticIndex::scalar_assignments));
  index.localisation_definitions = project<sem::LocalisationDefinition>(
      s.localisation_definitions,
      [&](const BaseResourceEntry& e) { return sem::LocalisationDefinition{e.key, mod, e.path, e.first, e.second}; },
      records_to_come(room_for, &sem::SemanticIndex::localisation_definitions));
  // The number slots go back in the order they were stored, earlier line first and repeated line
  // second.
  index.localisation_duplicates = project<sem::LocalisationDuplicate>(
      s.localisation_duplicates,
      [&](const BaseResourceEntry& e) { return sem::LocalisationDuplicate{e.key, mod, e.path, e.first, e.second}; },
      records_to_come(room_for, &sem::SemanticIndex::localisation_duplicates));
  index.ui_definitions = project<sem::UiDefinition>(
      s.ui_definitions, [&](const BaseResourceEntry& e) { return sem::UiDefinition{e.key, mod, e.path, e.first, e.second}; },
      records_to_come(room_for, &sem::SemanticIndex::ui_definitions));
  index.resource_references = project<sem::ResourceReference>(s.resource_references, [&](const BaseResourceReference& r) {
    return sem::ResourceReference{r.kind, r.value, mod, r.path, r.line, r.column};
  }, records_to_come(room_for, &sem::SemanticIndex::resource_references));
  index.csv_rows = project<sem::CsvRow>(
      s.csv_rows, [&](const BaseResourceEntry& e) { return sem::CsvRow{e.key, mod, e.path, e.first, e.second}; },
      records_to_come(room_for, &sem::SemanticIndex::csv_rows));
  index.json_properties = project<sem::JsonProperty>(
      s.json_properties, [&](const BaseResourceEntry& e) { return sem::JsonProperty{e.key, mod, e.path, e.first, e.second}; },
      records_to_come(room_for, &sem::SemanticIndex::json_properties));
}

}  // namespace

// Builds a fresh index on every call and leaves the snapshot unchanged. `room_for` names the
// indexes the caller means to append, and affects reserved capacity but not content.
sem::SemanticIndex BaseAnalysisSnapshot::to_semantic_index(std::span<const sem::SemanticIndex* const> room_for) const {
  const sem::Text mod = base_mod_text(game);
  sem::SemanticIndex index;
  // Documents come from the held list in both cases; the branch below covers the other record
  // lists.
  index.documents = project<sem::DocumentRecord>(documents, [&](const BaseInventoryDocument& d) {
    return sem::DocumentRecord{mod, d.path, d.parse_ok, d.family};
  }, records_to_come(room_for, &sem::SemanticIndex::documents));
  if (mapped_index.present()) {
    read_mapped_index_records(mapped_index, mod, room_for, index);
  } else {
    project_held_records(*this, mod, room_for, index);
  }
  // The snapshot stores no parse issues, so this list stays empty and only gets room for those
  // still to come.
  index.parse_issues.reserve(records_to_come(room_for, &sem::SemanticIndex::parse_issues));
  // Has to follow the branch above, since it works on the definitions that either source has just
  // filled in.
  for (auto& d : index.symbol_definitions) finish_definition(d);
  return index;
}

namespace {

// Takes the stored record apart by moving its texts and statements, so the record must not be used
// afterwards.
script::ParsedScriptFile parsed_script_file(script::parse_cache::StoredParsedScriptFile&& record,
                                            const std::filesystem::path& game_root) {
  script::ParsedScriptFile file;
  const auto game_path = model::game_path::GamePath::parse(record.relative_path);  // validated when read
  file.mod_id = std::move(record.mod_id);
  file.path = game_path->to_physical(game_root);
  // The family is worked out again from the path with the current registry, not read from the
  // record.
  file.content_family = content::families::eu4().family_for_path(*game_path);
  file.file_kind = content::ScriptFileKind(record.file_kind);
  file.module_name = std::move(record.module_name);
  // This copy must be made before relative_path is moved out further down, or the syntax tree
  // would get an emptied path.
  file.ast.path = record.relative_path;
  file.ast.statements = std::move(record.ast.statements);
  file.relative_path = std::move(record.relative_path);
  file.source = std::move(record.source);
  file.parse_issues = std::move(record.parse_issues);
  // Marks the file as coming from stored results, since its source was not parsed in this call.
  file.parse_cache_hit = true;
  return file;
}

}  // namespace

std::expected<std::vector<script::ParsedScriptFile>, std::string> BaseAnalysisSnapshot::decode_parsed_scripts(
    const std::filesystem::path& game_root) const {
  // No bytes means a snapshot without stored scripts, which is an empty result and not a decoding
  // error.
  if (parsed_scripts.empty()) return std::vector<script::ParsedScriptFile>{};
  auto stored = script::parse_cache::decode_stored_parsed_script_files(parsed_scripts);
  // A decoding error gives the caller its text and no files at all.
  if (!stored) return std::unexpected(stored.error().display());
  std::vector<script::ParsedScriptFile> files;
  files.reserve(stored->size());
  for (auto& record : *stored) files.push_back(parsed_script_file(std::move(record), game_root));
  return files;
}

std::expected<std::vector<ParsedScriptPlace>, std::string> BaseAnalysisSnapshot::locate_parsed_scripts() const {
  // Places already known are returned as a copy and the bytes are not scanned. Otherwise each call
  // scans them again, because the method is const and does not keep what it finds.
  if (parsed_script_places) return *parsed_script_places;
  if (parsed_scripts.empty()) return std::vector<ParsedScriptPlace>{};
  auto places = script::parse_cache::locate_stored_parsed_script_files(parsed_scripts);
  if (!places) return std::unexpected(places.error().display());
  return std::move(*places);
}

// The place must come from locate_parsed_scripts of a snapshot with the same bytes, as it is
// looked up in this one's parsed_scripts. Decoding one place spares the caller from building every
// file.
std::expected<script::ParsedScriptFile, std::string> BaseAnalysisSnapshot::decode_parsed_script(
    const ParsedScriptPlace& place, const std::filesystem::path& game_root) const {
  auto stored = script::parse_cache::decode_stored_parsed_script_file(parsed_scripts, place);
  if (!stored) return std::unexpected(stored.error().display());
  return parsed_script_file(std::move(*stored), game_root);
}

// A plain sum of the lengths of the held lists: 2 scopes, 3 definitions and 4 key usages with the
// rest empty give 9.
std::uint64_t BaseAnalysisSnapshot::symbol_scope_items() const {
  return scopes.size() + symbol_definitions.size() + symbol_references.size() + alias_usages.size() +
         key_usages.size() + scalar_assignments.size();
}

// CSV rows and JSON properties are counted neither here nor in symbol_scope_items.
std::uint64_t BaseAnalysisSnapshot::localisation_ui_resources_items() const {
  return localisation_definitions.size() + localisation_duplicates.size() + ui_definitions.size() +
         resource_references.size();
}

}  // namespace kelm::game::eu4::base::snapshot
