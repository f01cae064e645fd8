// The realistic playset of the real mods run through the merge run body over the real base
// game, with one and with eight workers; skipped when the real inputs are absent.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "kelm/input/resolve/build_input_inventory.h"
#include "input/resolve/fake_base_game_data.h"
#include "merge/real_playset.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"
#include "kelm/merge/plan/merge_plan_builder.h"
#include "kelm/merge/run/run_merge_plan.h"
#include "kelm/merge/analyze/unit_analysis_step.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::run {
namespace {

namespace fs = std::filesystem;

// Defers each conflict it is asked about, so no answer given here can make the two runs differ.
class RuleCapability final : public resolution::conflict_handler::ConflictHandler {
 public:
  resolution::conflict_handler::ConflictResolution on_conflict(const resolution::conflict_view::ConflictView&) override {
    return resolution::conflict_view::Defer{};
  }
  std::uint32_t capability() const override { return 1; }
};

// Every file below the root, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // The map is ordered by path, so two trees compare equal whatever order the directory iteration
  // returned. Directories are skipped, which means an empty one does not count as a difference.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace(fs::relative(entry.path(), root).generic_string(),
                  std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return files;
}

TEST(RealRun, TheRealisticPlaysetRunsAndWorkerCountsStageTheSameTree) {
  const auto playset = merge::real_inputs::realistic_playset();
  if (!playset) GTEST_SKIP() << playset.error();

  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  // Set before the input is resolved, so that cache and data directories lie below the temporary
  // directory and not in the user's own.
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  env.set("KELM_DATA_DIR", (dir.path() / "data").string());
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // request below reads the file.
  std::ofstream(dir.path() / "kelm.toml") << playset->toml;
  auto real_base = merge::real_inputs::decoded_real_base(playset->game);
  ASSERT_TRUE(real_base) << real_base.error();
  input::testing::FakeBaseGameData& base = *real_base;

  const input::request::InputRequest request(input::request::InputSource::from_path(dir.path() / "kelm.toml"), {});
  auto resolved = input::resolve::resolve_input(request, true, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  // Consumes the resolved input; only the inventory may be used from here on.
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved), base);
  ASSERT_TRUE(inventory) << inventory.error().display();
  const auto plan = plan::build_merge_plan(*inventory, false);
  // A plan with messages would end as a fatal report without analysing its units, and the
  // comparison below would then prove nothing.
  ASSERT_TRUE(plan.messages.empty()) << plan.messages.front();

  RuleCapability handler;
  const backend::GumtreePcsNwayBackend tree_backend;
  std::vector<std::map<std::string, std::string>> trees;
  for (const std::size_t workers : {1u, 8u}) {
    MergeRequest merge;
    merge.handler = &handler;
    merge.workers = workers;
    // Each worker count gets its own staging root, out1 and out8, so the second tree cannot
    // contain files left by the first run.
    const RunPaths paths{dir / fmt::format("out{}/.kelm-merge-analysis", workers), dir / "merged", std::nullopt,
                         dir / "kelm.toml"};
    ::testing::internal::CaptureStderr();
    // Both runs receive the same inventory by pointer. A run reduces the mods' semantic indexes to
    // their parse issues, so the second starts from what the first left; the plan was built before
    // either.
    const auto outcome = run_merge_plan(paths, merge, {&*inventory, std::nullopt}, plan, {},
                                        model::merge::backend_unit_analyzer(tree_backend));
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome) << outcome.error().display();
    // The summary is built only from a ledger whose every unit was resolved.
    EXPECT_EQ(outcome->review.summary.total, plan.paths.size());
    // One review unit per planned path: none may be dropped or counted twice.
    EXPECT_EQ(outcome->review.units.size(), plan.paths.size());
    auto staged = tree(paths.staging_root);
    staged.erase(".kelm/kelm-merge-report.json");  // holds timings
    EXPECT_TRUE(staged.contains("descriptor.mod"));
    trees.push_back(std::move(staged));
  }
  // Comparing the sizes first gives a short message when a file is missing. The full comparison
  // uses EXPECT_TRUE because EXPECT_EQ would print the contents of both trees on failure.
  EXPECT_EQ(trees[0].size(), trees[1].size());
  EXPECT_TRUE(trees[0] == trees[1]);
}

}  // namespace
}  // namespace kelm::merge::run
