// The module report of the base game and missions-expanded-vu under $KELM_REALDATA (skipped when
// unset): every edge ends at a node, and the game's own directories show as modules.

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/graph/modules/module_report_run.h"
#include "merge/simplify/simplify_playset.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::graph::modules {
namespace {

namespace fs = std::filesystem;

TEST(ModuleReportRealInputs, BaseGameAndMissionsExpanded) {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path realdata = root;
  kelm::testing::TempDir dir;
  // Declared after the directory, so it is destroyed first. The variables have to be set before
  // the request and the binding below, which run with cache, data and config inside the temporary
  // directory.
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  env.set("KELM_DATA_DIR", (dir.path() / "data").string());
  env.set("KELM_CONFIG_DIR", (dir.path() / "config").string());
  input::testing::FakeBaseGameData base;
  base.root = realdata / "eu4-vanilla-1.36";
  base.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.37.5", std::string(64, 'd')};
  base.loaded = merge::simplify::testing::base_snapshot_of(*base.root);
  // Stops here if the snapshot could not be loaded, so that the binding does not start without it.
  ASSERT_TRUE(base.loaded != nullptr);
  // The id written here is the one looked up in the report's mod list further down.
  dir.write("kelm.toml", fmt::format("[project]\ngame = \"eu4\"\n\n[[project.mods]]\npath = \"{}\"\nid = \"{}\"\n",
                                     (realdata / "missions-expanded-vu").string(), "missions-expanded-vu"));
  const input::request::InputRequest request(input::request::InputSource::from_path(dir.path() / "kelm.toml"), {});

  auto state = check::runtime::binding::bind_playset_json(request, true, base);
  ASSERT_TRUE(state.has_value()) << state.error();
  const ModuleGraph graph = project_module_graph(*state);
  // Without this check, an empty graph would pass the loop below without testing anything.
  ASSERT_FALSE(graph.edges.empty());
  for (const auto& [pair, count] : graph.edges) {
    EXPECT_TRUE(graph.nodes.contains(pair.first)) << pair.first;
    EXPECT_TRUE(graph.nodes.contains(pair.second)) << pair.second;
    EXPECT_GT(count, 0u);
  }
  const auto labels = propagate_module_labels(graph, 20);
  const auto report = assemble_module_report(graph, labels);
  // Symbols defined nowhere count as well, so the total equals the number of nodes in the graph.
  EXPECT_EQ(report.node_count, graph.nodes.size());
  // Labels move during propagation, so this also shows that the directory names survive it as
  // labels.
  EXPECT_TRUE(report.module_sizes.contains("events"));
  EXPECT_TRUE(report.module_sizes.contains("common/scripted_effects"));
  bool mod_listed = false;
  for (const auto& mod : report.mods) mod_listed |= mod.mod_id == "missions-expanded-vu";
  EXPECT_TRUE(mod_listed);

  std::string largest;
  std::uint64_t largest_count = 0;
  for (const auto& hotspot : report.collision_hotspots) {
    // The strict comparison keeps the first hotspot on a tie. Without hotspots the name stays
    // empty and the count 0.
    if (hotspot.collision_nodes > largest_count) largest = hotspot.module, largest_count = hotspot.collision_nodes;
  }
  // Printed for the reader and not checked. The casts make the 64-bit counts fit %llu on platforms
  // where their type is a plain unsigned long.
  std::printf("modules=%llu nodes=%llu edges=%zu passes_with_changes=%u largest_hotspot=%s:%llu\n",
              static_cast<unsigned long long>(report.module_count), static_cast<unsigned long long>(report.node_count),
              graph.edges.size(), labels.passes_with_changes, largest.c_str(),
              static_cast<unsigned long long>(largest_count));
}

}  // namespace
}  // namespace kelm::graph::modules
