/*
 * Builds one fixed snapshot in memory, without reading any game files, for tests that compare it
 * after a round trip or look at its bytes. The records refer to each other by position: a scope_id
 * is an index into scopes. Tests also rely on exact counts, text lengths and the order of the
 * definitions, so a change here can break offsets checked elsewhere.
 */
#pragma once
// Hand-made snapshots for byte-layout and decoding tests: every list holds something, texts of
// 8 and 9 bytes, a scope node without parent, a definition with and one without a contract.
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"

namespace kelm::game::eu4::base::snapshot::testing {

inline BaseAnalysisSnapshot sample_snapshot() {
  using model::scope::ScopeType;
  namespace sem = model::semantic;
  BaseAnalysisSnapshot s;
  s.game = "eu4";
  s.game_version = "1.37.5";
  // Exactly 86 bytes: more than 63, so its length needs the second length byte of an out-of-line
  // text.
  s.analysis_rules_version = "rules-v0.0.21-catalog-0123456789abcdef-contracts-0123456789abcdef-cwt-0123456789abcdef";
  s.generated_by_cli_version = "0.0.2";
  s.inventory_paths = {"events/a.txt", "common/scripted_effects/b.txt", "localisation/c_l_english.yml"};
  s.documents = {{"events/a.txt", sem::DocumentFamily::Clausewitz, true},
                 {"localisation/c_l_english.yml", sem::DocumentFamily::Localisation, false}};
  s.parsed_scripts = {0, 0, 0, 0, 0, 0, 0, 0};
  // The file scope is index 0 and has no parent; the event scope is index 1 and names 0 as its
  // parent.
  s.scopes = {
      {sem::ScopeKind::File, std::nullopt, MaybeScope::unknown(), {}, "events/a.txt", 1, 1, ""},
      {sem::ScopeKind::Event, 0, MaybeScope::known(ScopeType(1)),
       {{"FROM", MaybeScope::known(ScopeType(2))}, {"ROOT", MaybeScope::unknown()}}, "events/a.txt", 2, 1,
       "country_event"},
  };
  BaseSymbolDefinition effect;
  effect.kind = sem::SymbolKind::ScriptedEffect;
  effect.id = "eu4::scripted_effects::my_effect";
  effect.module = "scripted_effects";
  effect.name = "my_effect";
  effect.path = "common/scripted_effects/b.txt";
  effect.line = 3;
  effect.column = 1;
  effect.scope_id = 1;
  effect.inferred_this = MaybeScope::known(ScopeType(1));
  // Sets bits 0 and 2 of one word and the top bit of the other, so losing or swapping a word
  // shows.
  effect.from_scopes = ScopeSet{0x5, 0x8000000000000000ULL};
  // One name fits in an 8-byte text slot and the other, with 18 bytes, does not.
  effect.parameters = {"amount", "a_longer_parameter"};
  effect.param_contract = sem::ParamContract{{"amount"}, {"tooltip"}, {{"a", "b"}}, {{"when_x", {"y", "z"}}}};
  // Fields not set here keep their defaults, so the second definition covers empty lists and the
  // absent contract.
  BaseSymbolDefinition event;
  event.kind = sem::SymbolKind::Event;
  event.id = "test.1";
  event.name = "test.1";
  event.path = "events/a.txt";
  s.symbol_definitions = {effect, event};
  s.symbol_references = {{sem::SymbolKind::ScriptedEffect, "my_effect", "scripted_effects", "events/a.txt", 5, 3, 1,
                          {"amount"}, {{"amount", "10"}}}};
  s.alias_usages = {{"ROOT", "events/a.txt", 6, 5, 1}};
  s.key_usages = {{"add_prestige", "events/a.txt", 7, 5, 1, MaybeScope::known(ScopeType(1))}};
  s.scalar_assignments = {{"id", "test.1", "events/a.txt", 3, 3, 1}};
  s.localisation_definitions = {{"test.1.t", "localisation/c_l_english.yml", 2, 2}};
  s.localisation_duplicates = {{"test.1.t", "localisation/c_l_english.yml", 2, 4}};
  s.ui_definitions = {{"GFX_test", "interface/a.gfx", 3, 5}};
  s.resource_references = {{"texturefile", "gfx/test.dds", "interface/a.gfx", 4, 5}};
  s.csv_rows = {{"1", "map/definition.csv", 2, 1}};
  s.json_properties = {{"$.a", "common/s.json", 1, 2}};
  s.script_parse_issue_count = 3;
  s.document_count = 2;
  s.parse_stats.clausewitz = {1, 0, 3};
  s.parse_stats.localisation = {1, 1, 2};
  return s;
}

}  // namespace kelm::game::eu4::base::snapshot::testing
