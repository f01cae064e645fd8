// The graph export on the base game and missions-expanded-vu under $KELM_REALDATA (skipped when
// unset): the call graph is closed over its nodes, a known call shows as a calls edge, the mod's
// DOT files are read by Graphviz, and the semantic graph of common/ideas holds the base game's
// national idea groups.

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kelm/graph/export/graph_export_run.h"
#include "merge/simplify/simplify_playset.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::graph::export_ {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kMod = "missions-expanded-vu";

Json read_json(const fs::path& path) { return Json::parse(kelm::testing::slurp(path)); }

class RealInputsGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("KELM_REALDATA");
    if (root == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
    realdata_ = root;
    env_.set("KELM_CACHE_ROOT", (dir_.path() / "cache").string());
    env_.set("KELM_DATA_DIR", (dir_.path() / "data").string());
    env_.set("KELM_CONFIG_DIR", (dir_.path() / "config").string());
    base_.root = realdata_ / "eu4-vanilla-1.36";
    base_.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.37.5", std::string(64, 'd')};
    base_.loaded = merge::simplify::testing::base_snapshot_of(*base_.root);
    ASSERT_TRUE(base_.loaded != nullptr);
    dir_.write("kelm.toml", fmt::format("[project]\ngame = \"eu4\"\n\n[[project.mods]]\npath = \"{}\"\nid = \"{}\"\n",
                                        (realdata_ / kMod).string(), kMod));
  }

  std::expected<GraphExportResult, std::string> run(const GraphExportOptions& options) {
    input::request::InputRequest request(input::request::InputSource::from_path(dir_.path() / "kelm.toml"), {});
    return run_graph_with_options(std::move(request), dir_.path() / "out", options, base_);
  }

  fs::path realdata_;
  kelm::testing::TempDir dir_;
  kelm::testing::ScopedEnv env_;
  input::testing::FakeBaseGameData base_;
};

// The root is an effect that the mod's events call with arguments: a scripted effect called as
// `name = yes` is indistinguishable from a built-in effect within one file, so only a call with an
// argument block is recorded as a reference.
constexpr const char* kRootEffect = "add_legitimacy_equivalent";

TEST_F(RealInputsGraph, CallsExport) {
  GraphExportOptions options;
  options.root = GraphRoot{SymbolKind::ScriptedEffect, kRootEffect};
  const auto result = run(options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mod_subgraphs, 1u);
  EXPECT_TRUE(result->wrote_base_game);

  const Json calls = read_json(dir_.path() / "out/input/calls.json");
  std::map<std::string, Json> nodes;
  for (const auto& node : calls["nodes"]) nodes[node["id"].get<std::string>()] = node;
  auto is_definition = [](const Json& node) { return node["kind"].get<std::string>().ends_with("definition"); };
  std::size_t unlisted = 0;
  bool known_call = false;
  for (const auto& edge : calls["edges"]) {
    const auto from = nodes.find(edge["from"].get<std::string>());
    const auto to = nodes.find(edge["to"].get<std::string>());
    if (from == nodes.end() || to == nodes.end()) {
      ++unlisted;
      continue;
    }
    // An event calling the base game's effect: a calls edge between two definition nodes.
    if (edge["kind"] == "calls" && is_definition(from->second) && is_definition(to->second) &&
        from->second.value("symbol_kind", "") == "event" &&
        to->second.value("name", "") == kRootEffect)
      known_call = true;
  }
  EXPECT_EQ(unlisted, 0u);
  EXPECT_TRUE(known_call);
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "out/trees" / (std::string("scripted_effect-") + kRootEffect + ".dot")));

  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz dot is not installed";
  for (const char* stem : {"mod-deps", "definition-deps"}) {
    const fs::path dot = dir_.path() / "out/mods" / kMod / (std::string(stem) + ".dot");
    const std::string command = fmt::format("dot -Tsvg '{}' -o '{}.svg'", dot.string(), dot.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << stem;
  }
}

TEST_F(RealInputsGraph, SemanticIdeasHoldTheNationalIdeaGroups) {
  GraphExportOptions options;
  options.mode = GraphMode::Semantic;
  options.family = "common/ideas";
  const auto result = run(options);
  ASSERT_TRUE(result) << result.error();
  const Json graph = read_json(dir_.path() / "out/semantic/common/ideas/semantic-graph.json");
  std::set<std::string> base_groups;
  for (const auto& node : graph["nodes"]) {
    if (node["kind"] == "definition" && node.value("mod_id", "") == "__game__eu4") base_groups.insert(node["label"]);
  }
  for (const char* group : {"FRA_ideas", "TUR_ideas", "FRA_ideas_2"}) EXPECT_TRUE(base_groups.contains(group)) << group;
}

}  // namespace
}  // namespace kelm::graph::export_
