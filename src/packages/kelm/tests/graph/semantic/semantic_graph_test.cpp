#include "graph/semantic/semantic_graph.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/inventory_fixture.h"
#include "graph/semantic/semantic_graph_json.h"

namespace kelm::graph::semantic {
namespace {

using testing::FixtureFiles;
using testing::FixtureMod;

struct Built {
  std::expected<SemanticGraphArtifact, std::string> artifact;
};

Built build(const std::optional<FixtureFiles>& base, const std::vector<FixtureMod>& mods, std::string_view family) {
  testing::InventoryFixture fixture;
  const auto inventory = fixture.build(base, mods);
  auto state = check::runtime::binding::bind_runtime(inventory);
  EXPECT_TRUE(state.has_value()) << state.error();
  if (!state) return {std::unexpected(state.error())};
  return {build_semantic_graph(inventory, *state, family)};
}

TEST(SemanticGraphDump, Ideas) {
  auto built = build(FixtureFiles{{"common/ideas/00_ideas.txt",
                                   "my_ideas = {\n  start = { tolerance_own = 1 }\n  bonus = { x = 1 }\n  trigger = { tag = FRA religion = catholic }\n  free = yes\n  idea_a = { discipline = 0.05 }\n}\n"}},
                     {{"a", {{"common/ideas/00_ideas.txt", "my_ideas = { start = { y = 1 } }\nother_ideas = { category = ADM }\n"}}}},
                     "common/ideas");
  ASSERT_TRUE(built.artifact.has_value()) << built.artifact.error();
  std::string out;
  ASSERT_TRUE(append_semantic_graph_json(out, *built.artifact, JsonLayout::Pretty));
  fmt::print("{}\n", out);
}

TEST(SemanticGraphDump, Events) {
  auto built = build(std::nullopt,
                     {{"a", {{"events/a.txt", "namespace = a\ncountry_event = {\n  id = a.1\n  title = a.1.t\n  trigger = { tag = FRA }\n  option = { name = a.1.a add_prestige = 1 if = { limit = { culture = french } } }\n}\n"}}}},
                     "events");
  ASSERT_TRUE(built.artifact.has_value()) << built.artifact.error();
  std::string out;
  ASSERT_TRUE(append_semantic_graph_json(out, *built.artifact, JsonLayout::Pretty));
  fmt::print("{}\n", out);
}

}  // namespace
}  // namespace kelm::graph::semantic
