/*
 * Turns rule text written inside a test into a compiled query through three helpers, each built on
 * the one before: text to graph, graph to pack, pack to query. A test can stop at the stage it
 * needs. Load and parse failures are reported as gtest expectations, so the helpers belong inside
 * running tests.
 */
#pragma once
// Small rule packs written inline, for tests of compilation, queries and binding.

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/schema/cache/rule_pack_cache.h"
#include "kelm/game/schema/compile/rule_compiler.h"
#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"
#include "testing/build_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kelm::game::schema::testing {

// A load failure marks the test as failed but still returns the graph, so later checks may fail as
// a consequence.
inline compile::SchemaGraph graph_from_rules(std::string_view text) {
  compile::SchemaGraph graph;
  const auto loaded = compile::load_rule_text(graph, "inline.cwt", text);
  EXPECT_TRUE(loaded) << (loaded ? std::string() : loaded.error().display());
  return graph;
}

// Inline text has no rule directory to compute an id from, so the pack is finished with a default
// one.
inline compile::CompiledRulePack pack_from_rules(std::string_view text) {
  auto graph = graph_from_rules(text);
  auto pack = compile::finish_schema_graph(std::move(graph), source::CwtSchemaId{});
  return compile::CompiledRulePack::from_graph(*pack.graph);
}

// The query shares ownership of its pack, so it can be returned by value and kept.
inline query::CwtQuery query_from_rules(std::string_view text) {
  return query::CwtQuery::from_arc(std::make_shared<const compile::CompiledRulePack>(pack_from_rules(text)));
}

inline model::game_path::GamePath game_path(std::string_view text) {
  auto p = model::game_path::GamePath::parse(text);
  EXPECT_TRUE(p) << text;
  return *p;
}

// The rule pack built into the program, loaded once per test process.
inline const query::CwtQuery& builtin() {
  static const auto loaded = cache::load_embedded_rule_pack(eu4::cwt::builtin_rule_pack_bytes());
  return *loaded->query;
}

inline std::filesystem::path rules_dir() { return kelm::testing::rules_dir(); }

}  // namespace kelm::game::schema::testing
