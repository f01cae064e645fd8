#pragma once
// A mod's data with a record in each of the fourteen index tables, and a resolved mod, for
// snapshot tests.

#include <filesystem>
#include <optional>
#include <string>

#include "kelm/input/mod_snapshot/store/cached_mod_data.h"
#include "kelm/playset/resolved_mod.h"

namespace kelm::input::mod_snapshot::fixture {

inline store::CachedModData full_cached_mod_data() {
  namespace sem = model::semantic;
  namespace doc = model::document;
  using model::scope::MaybeScope;
  using model::scope::ScopeSet;
  using model::scope::ScopeType;
  const std::string mod = "2164202838";
  const std::string path = "common/scripted_effects/00_effects.txt";
  store::CachedModData data;
  sem::SemanticIndex& index = data.semantic_index;
  index.documents = {{mod, path, true, sem::DocumentFamily::Clausewitz},
                     {mod, "localisation/a_l_english.yml", false, sem::DocumentFamily::Localisation},
                     {mod, "x.csv", true, sem::DocumentFamily::Csv}};
  index.scopes = {{0, sem::ScopeKind::File, std::nullopt, MaybeScope::unknown(), {}, mod, path, 1, 1, ""},
                  {1, sem::ScopeKind::EffectBody, 0, MaybeScope::known(ScopeType{3}),
                   {{"FROM", MaybeScope::unknown()}, {"ROOT", MaybeScope::known(ScopeType{2})}}, mod, path, 2, 5, "my_effect"}};
  sem::SymbolDefinition definition;
  definition.kind = sem::SymbolKind::ScriptedEffect;
  definition.id = "eu4::scripted_effects::my_effect";
  definition.module = "scripted_effects";
  definition.name = "my_effect";
  definition.mod_id = mod;
  definition.path = path;
  definition.line = 2;
  definition.column = 1;
  definition.scope_id = 1;
  definition.this_scope = MaybeScope::known(ScopeType{3});
  definition.inferred_scopes = ScopeSet::from(ScopeType{3}) | ScopeSet::from(ScopeType{100});
  definition.from_scopes = ScopeSet::from(ScopeType{64});
  definition.parameters = {"amount", "who"};
  definition.optional_parameters = {"who"};
  definition.param_contract = sem::ParamContract{{"amount"}, {"who"}, {{"a", "b"}, {}}, {{"who", {"amount", "x"}}}};
  definition.block_parameters = {"body"};
  index.symbol_definitions = {definition};
  index.symbol_references = {{sem::SymbolKind::Event, "flavor.1", "events", mod, path, 3, 4, 1, {"amount"}, {{"amount", "10"}, {"", ""}}}};
  index.alias_usages = {{"ROOT", mod, path, 4, 2, 1}};
  index.key_usages = {{"add_prestige", mod, path, 5, 2, 1, MaybeScope::known(ScopeType{3})}};
  index.scalar_assignments = {{"add_prestige", "10", mod, path, 5, 2, 1}};
  index.localisation_definitions = {{"KEY", mod, "localisation/a_l_english.yml", 2, 1}};
  index.localisation_duplicates = {{"KEY", mod, "localisation/a_l_english.yml", 2, 3}};
  index.ui_definitions = {{"my_window", mod, "interface/a.gui", 1, 1}};
  index.resource_references = {{"texturefile", "gfx/a.dds", mod, "interface/a.gui", 3, 9}};
  index.json_properties = {{"$.a[0].b", mod, "common/a.json", 1, 2}};
  index.csv_rows = {{"row_1", mod, "x.csv", 1, 1}};
  sem::ParseIssue repaired = sem::parse_issue_at(mod, path, 9, 1, "unmatched closing brace");
  repaired.repair = doc::SourceRepair{doc::SourceRepairEdit::InsertedClosingBrace, doc::SourceRepairEvidence::SmallestChange};
  sem::ParseIssue isolated = sem::parse_issue_at(mod, "localisation/a_l_english.yml", 3, 2, "invalid localisation entry");
  isolated.isolation = doc::Isolation{"my_effect", 12, {{doc::SourceRepairEdit::RemovedOpeningBrace, 4, 5, 60}}, doc::LineRange{5, 7}};
  index.parse_issues = {repaired, isolated};
  data.inventory_paths = {*model::game_path::GamePathBuf::parse(path), *model::game_path::GamePathBuf::parse("localisation/a_l_english.yml")};
  data.input_identities = {DocumentInputIdentity{42, std::string(64, 'a')}, std::nullopt, DocumentInputIdentity{0, std::string(64, 'b')}};
  return data;
}

// A resolved mod as the snapshot code reads it: its label and root.
inline resolve::ResolvedMod resolved_mod(std::string label, std::optional<std::filesystem::path> root) {
  resolve::ResolvedMod mod;
  mod.steam_id_text = std::move(label);
  mod.root = std::move(root);
  return mod;
}

}  // namespace kelm::input::mod_snapshot::fixture
