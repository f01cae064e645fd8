// The realistic and the stress playset from the real mods, listed by path in a project file, resolved without the game base
// and inventoried; skipped when the real inputs are absent.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/input_views.h"
#include "kelm/input/resolve/mod_descriptor_loading.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::input::resolve {
namespace {

// A kelm.toml in `dir` listing the real mods `names` by path; none when a mod is absent.
std::optional<request::InputRequest> project_listing(const kelm::testing::TempDir& dir,
                                                      const std::vector<std::string>& names) {
  // An unset and an empty variable are treated alike, and both lead to a skipped test.
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') return std::nullopt;
  std::string toml = "[project]\ngame = \"eu4\"\n";
  for (const auto& name : names) {
    auto mod = std::filesystem::path(root) / name;
    // One absent mod gives up the whole list, since the tests expect exact mod counts and would
    // fail on a shorter playset.
    if (!std::filesystem::is_directory(mod)) return std::nullopt;
    // The folder name is written as the id, which is why the tests can compare steam_id_text with
    // the names.
    toml += fmt::format("\n[[project.mods]]\nid = \"{}\"\npath = \"{}\"\n", name, mod.string());
  }
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // file is read. The file is read only when the request is resolved, so dir must outlive the
  // request.
  std::ofstream(dir.path() / "kelm.toml") << toml;
  return request::InputRequest(request::InputSource::from_path(dir.path() / "kelm.toml"), {});
}

TEST(ResolveInputRealData, RealisticPlaysetByPath) {
  const std::vector<std::string> names = {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                          "missions-expanded-vu"};
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  auto listed = project_listing(dir, names);
  if (!listed) GTEST_SKIP() << "KELM_REALDATA is not set or lacks the realistic playset";
  const request::InputRequest& request = *listed;

  auto resolved = resolve_input(request, false);
  ASSERT_TRUE(resolved) << resolved.error().display();
  ASSERT_EQ(resolved->mods.size(), 4u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(resolved->mods[i].steam_id_text, names[i]);
  // Mods listed by path carry no Workshop identity, and without one for each mod there is no
  // product manifest.
  EXPECT_FALSE(resolved->product_input_manifest);

  auto summary = resolve_input_summary(request);
  ASSERT_TRUE(summary) << summary.error().display();
  // national-ideas-revised ships no descriptor.mod; the others' descriptors read.
  EXPECT_FALSE(summary->mods[0].descriptor_error) << *summary->mods[0].descriptor_error;
  EXPECT_TRUE(summary->mods[1].descriptor_error);

  // Loading must come before the graph is built and before resolved is moved from below. It
  // succeeds for the mod without a descriptor too, because a missing file is recorded and not
  // returned as an error.
  for (auto& mod : resolved->mods) ASSERT_TRUE(load_mod_descriptor(mod));
  auto dag = merge::planning::dag::build_mod_dag(resolved->mods);
  EXPECT_EQ(dag.order.size(), 4u);

  // From here on only the inventory may be used, as the mods have moved into the call.
  auto inventory = build_input_inventory(std::move(*resolved));
  ASSERT_TRUE(inventory) << inventory.error().display();
  ASSERT_EQ(inventory->mods.size(), 4u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(inventory->mods[i].steam_id_text, names[i]);
    ASSERT_TRUE(inventory->mod_snapshots[i]) << names[i];
    EXPECT_GT(inventory->mod_snapshots[i]->document_count, 0u) << names[i];
    EXPECT_EQ(inventory->mods[i].inventory_paths, inventory->mod_snapshots[i]->inventory_paths) << names[i];
  }
  EXPECT_FALSE(inventory->base_snapshot);
  std::printf("realistic playset: %zu paths\n", inventory->documents.size());
}

// With two mods and no game base, a path has either one contributor or three. A shared path holds
// the first mod's copy as merge base at 0, the first mod again at 0, and the second mod at 1.
TEST(ResolveInputRealData, StressPairSharesEveryCommonPathThroughOneMergeBase) {
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  auto listed = project_listing(dir, {"vu-1.37-martyrdom", "missions-expanded-vu"});
  if (!listed) GTEST_SKIP() << "KELM_REALDATA is not set or lacks the stress pair";
  auto resolved = resolve_input(*listed, false);
  ASSERT_TRUE(resolved) << resolved.error().display();
  auto inventory = build_input_inventory(std::move(*resolved));
  ASSERT_TRUE(inventory) << inventory.error().display();

  std::size_t shared = 0;
  for (const auto& [path, entries] : inventory->documents) {
    std::size_t copies = 0;
    for (const auto& entry : entries) copies += entry.is_merge_base ? 1 : 0;
    // A path from a single mod has nothing to merge, so it must not get a merge base.
    if (entries.size() == 1) {
      EXPECT_EQ(copies, 0u) << path;
      continue;
    }
    ++shared;
    // This has to be an assertion that stops the test, because the lines below index up to entry
    // 2.
    ASSERT_EQ(entries.size(), 3u) << path;
    EXPECT_EQ(copies, 1u) << path;
    EXPECT_TRUE(entries[0].is_merge_base) << path;
    EXPECT_EQ(entries[0].contributor, "vu-1.37-martyrdom") << path;
    EXPECT_EQ(entries[0].precedence, 0u) << path;
    EXPECT_EQ(entries[1].contributor, "vu-1.37-martyrdom") << path;
    EXPECT_EQ(entries[2].contributor, "missions-expanded-vu") << path;
    EXPECT_EQ(entries[2].precedence, 1u) << path;
  }
  // Without this the test would also pass if the two mods shared no path and the checks above
  // never ran.
  EXPECT_GT(shared, 0u);
  std::printf("stress pair: %zu paths, %zu provided by both\n", inventory->documents.size(), shared);
}

}  // namespace
}  // namespace kelm::input::resolve
