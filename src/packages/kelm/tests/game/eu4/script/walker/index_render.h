/*
 * Turns script text into lists of strings that a test can compare in one step. walk passes the
 * text through parse_as and gives the file to index_script_file; each render function then goes
 * through one record list of the resulting index and keeps its order, so the order of records is
 * tested too. Scopes are all printed through scope_text, which makes an unknown scope look the
 * same in each kind of line.
 */
#pragma once
// Test helper: parse a script text as a file at a game path, walk it, and render the records of
// the index as one line each, so expected results can be written out compactly.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "kelm/model/scope/scope_registry.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm/model/semantic/symbol_kind.h"
#include "testing/build_paths.h"

namespace kelm::testing {

// Binary mode keeps line ends and bytes as they are in the file. A file that cannot be opened
// gives an empty string and no error, so a wrong name shows up as an index with few records.
inline std::string read_fixture(std::string_view relative) {
  std::ifstream in(kelm::testing::fixtures_dir() / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The text is needed twice: parsing comes first, in a statement of its own, and only then is the
// text moved into the file.
inline game::eu4::script::ParsedScriptFile parse_as(std::string_view game_path, std::string text) {
  auto parsed = game::eu4::script::parse_cache::parse_clausewitz_for_path(game_path, text);
  return game::eu4::script::ParsedScriptFile::make("mod", std::nullopt, std::move(parsed), false, std::move(text));
}

// The last argument of index_script_file is null here, so these indexes are built without a schema
// query. Names of province groups are empty unless a test passes its own.
inline model::semantic::SemanticIndex walk(std::string_view game_path, std::string text,
                                           const game::eu4::script::walker::ProvinceGroupNames& names = {}) {
  const auto file = parse_as(game_path, std::move(text));
  return game::eu4::script::walker::index_script_file(file, names, nullptr);
}

// Two different marks: ? means that the scope is not known, # that it is known but the registry
// has no name for it.
inline std::string scope_text(model::scope::MaybeScope scope) {
  if (!scope.is_known()) return "?";
  return std::string(model::scope::scope_name(scope.scope).value_or("#"));
}

inline std::string_view scope_kind_text(model::semantic::ScopeKind kind) {
  using K = model::semantic::ScopeKind;
  // There is no default branch, so compilers can warn when a new kind is not handled. The return
  // after the switch covers values outside the listed ones.
  switch (kind) {
    case K::File: return "File";
    case K::Event: return "Event";
    case K::EffectBody: return "EffectBody";
    case K::Trigger: return "Trigger";
    case K::Effect: return "Effect";
    case K::Iterator: return "Iterator";
    case K::ScopeChange: return "ScopeChange";
    case K::Block: return "Block";
  }
  return "?";
}

// "3 Trigger key=limit parent=2 this=country line=4"
inline std::vector<std::string> render_scopes(const model::semantic::SemanticIndex& index) {
  std::vector<std::string> out;
  for (const auto& s : index.scopes) {
    // A scope without a parent prints parent=-, which keeps it apart from a child of scope 0.
    out.push_back(fmt::format("{} {} key={} parent={} this={} line={}", s.id, scope_kind_text(s.kind), s.key,
                              s.parent ? std::to_string(*s.parent) : "-", scope_text(s.this_scope), s.line));
  }
  return out;
}

// Gives one line for a single node, such as ROOT=country FROM=?, in the order in which the alias
// container is iterated. A node without aliases gives an empty string.
inline std::string render_aliases(const model::semantic::ScopeNode& node) {
  std::string out;
  for (const auto& [alias, scope] : node.aliases) {
    if (!out.empty()) out += ' ';
    out += alias.str() + "=" + scope_text(scope);
  }
  return out;
}

// "ScriptedEffect eu4::m::x name=x scope=1 at 1:1 params=[a] optional=[b] blocks=[c]"
inline std::vector<std::string> render_definitions(const model::semantic::SemanticIndex& index) {
  std::vector<std::string> out;
  for (const auto& d : index.symbol_definitions) {
    // The line also carries this= between the position and params. Empty lists still print their
    // brackets, so each line has the same fields.
    out.push_back(fmt::format("{} {} name={} scope={} at {}:{} this={} params=[{}] optional=[{}] blocks=[{}]",
                              model::semantic::symbol_kind_name(d.kind), d.id, d.name, d.scope_id, d.line, d.column,
                              scope_text(d.this_scope), fmt::join(d.parameters, ","),
                              fmt::join(d.optional_parameters, ","), fmt::join(d.block_parameters, ",")));
  }
  return out;
}

// "ScriptedEffect x scope=4 at 9:3 names=[a,b] args=[a=1]"
inline std::vector<std::string> render_references(const model::semantic::SemanticIndex& index) {
  std::vector<std::string> out;
  for (const auto& r : index.symbol_references) {
    std::vector<std::string> args;
    // Arguments are written as key=value in their stored order. The names are printed from a list
    // of their own, so a difference between the two lists is visible.
    for (const auto& [k, v] : r.arguments) args.push_back(k + "=" + v);
    out.push_back(fmt::format("{} {} module={} scope={} at {}:{} names=[{}] args=[{}]",
                              model::semantic::symbol_kind_name(r.kind), r.name, r.module, r.scope_id, r.line,
                              r.column, fmt::join(r.argument_names, ","), fmt::join(args, ",")));
  }
  return out;
}

// "ROOT scope=5 at 9:30"
inline std::vector<std::string> render_alias_usages(const model::semantic::SemanticIndex& index) {
  std::vector<std::string> out;
  for (const auto& a : index.alias_usages) {
    out.push_back(fmt::format("{} scope={} at {}:{}", a.alias, a.scope_id, a.line, a.column));
  }
  return out;
}

// "limit scope=1 at 3:2 this=country"
inline std::vector<std::string> render_key_usages(const model::semantic::SemanticIndex& index) {
  std::vector<std::string> out;
  for (const auto& k : index.key_usages) {
    // An unknown scope prints this=?, so tests can also pin down where the walker does not know
    // the scope.
    out.push_back(fmt::format("{} scope={} at {}:{} this={}", k.key, k.scope_id, k.line, k.column,
                              scope_text(k.this_scope)));
  }
  return out;
}

}  // namespace kelm::testing
