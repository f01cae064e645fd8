#pragma once
// Test helpers: run the extractors over a small script text and render each resource reference
// as "kind=value@line:column", so expected results read as one list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/extractors/resource_extractor.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"

namespace kelm::testing {

using Refs = std::vector<std::string>;

inline Refs render_resource_references(const model::semantic::SemanticIndex& index) {
  Refs out;
  for (const auto& r : index.resource_references) {
    out.push_back(r.kind.str() + "=" + r.value.str() + "@" + std::to_string(r.line) + ":" + std::to_string(r.column));
  }
  return out;
}

// The whole road: the text is parsed as a file at `game_path`, classified into its content
// family and walked by the statement walker, which asks the family's extractor.
inline Refs walk_references(std::string_view game_path, std::string text) {
  auto parsed = game::eu4::script::parse_cache::parse_clausewitz_for_path(game_path, text);
  EXPECT_TRUE(parsed.second.empty()) << text;
  const auto file = game::eu4::script::ParsedScriptFile::make("mod", std::nullopt, std::move(parsed), false, std::move(text));
  EXPECT_NE(file.content_family, nullptr) << game_path;
  const auto index = game::eu4::script::walker::index_script_file(file, {}, nullptr);
  for (const auto& r : index.resource_references) {
    EXPECT_EQ(r.mod_id, "mod");
    EXPECT_EQ(r.path, game_path);
  }
  return render_resource_references(index);
}

namespace detail {

// Every block opens a scope of kind Block; the extractor is asked about every assignment in the
// scope it stands in.
inline void walk_blocks(const game::eu4::script::extractors::ResourceExtractor& extractor, model::semantic::SemanticIndex& index,
                        game::eu4::script::WalkContext& context, std::span<const game::eu4::script::parser::AstStatement> statements,
                        model::semantic::ScopeId scope) {
  for (const auto& statement : statements) {
    if (statement.is_assignment())
      extractor.extract(index, scope, context, statement.key(), statement.key_span().start, statement.value());
    if (statement.is_comment() || !statement.value().is_block()) continue;
    model::semantic::ScopeNode node;
    node.id = index.scopes.size();
    node.kind = model::semantic::ScopeKind::Block;
    node.parent = scope;
    index.scopes.push_back(node);
    walk_blocks(extractor, index, context, statement.value().items(), node.id);
  }
}

}  // namespace detail

// One extractor alone over the text, with the context's path set to `context_path` (which need
// not be a path any family classifies).
inline Refs extract_directly(const game::eu4::script::extractors::ResourceExtractor& extractor, std::string_view context_path,
                             std::string_view text) {
  auto parsed = game::eu4::script::parser::parse_clausewitz_statements(game::eu4::script::parser::ScriptSyntax::Clausewitz, text);
  EXPECT_TRUE(parsed.diagnostics.empty()) << text;
  model::semantic::SemanticIndex index;
  model::semantic::ScopeNode root;
  root.kind = model::semantic::ScopeKind::File;
  index.scopes.push_back(root);
  game::eu4::script::WalkContext context;
  context.mod_id = "mod";
  context.path = std::string(context_path);
  detail::walk_blocks(extractor, index, context, parsed.statements, 0);
  for (const auto& r : index.resource_references) {
    EXPECT_EQ(r.mod_id, "mod");
    EXPECT_EQ(r.path, context_path);
  }
  return render_resource_references(index);
}

}  // namespace kelm::testing
