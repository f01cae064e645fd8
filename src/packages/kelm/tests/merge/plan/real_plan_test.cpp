// The realistic and the stress playset of the real mods planned over the real base game, whose
// snapshot is built once from the game tree; skipped when the real inputs are absent.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "input/resolve/fake_base_game_data.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/merge/plan/merge_plan_builder.h"
#include "kelm/merge/plan/unloaded_files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::plan {
namespace {

// Gives nullopt when the variable is unset or empty, or when one of the named mods has no
// directory under its root, so that the caller can skip instead of fail. Otherwise it writes a
// kelm.toml into dir with the mods in the order of names, and returns a request that points at
// that file.
std::optional<input::request::InputRequest> project_listing(const kelm::testing::TempDir& dir,
                                                                     const std::vector<std::string>& names) {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') return std::nullopt;
  std::string toml = "[project]\ngame = \"eu4\"\n";
  for (const auto& name : names) {
    auto mod = std::filesystem::path(root) / name;
    if (!std::filesystem::is_directory(mod)) return std::nullopt;
    toml += fmt::format("\n[[project.mods]]\nid = \"{}\"\npath = \"{}\"\n", name, mod.string());
  }
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the request for the same path is made.
  std::ofstream(dir.path() / "kelm.toml") << toml;
  return input::request::InputRequest(
      input::request::InputSource::from_path(dir.path() / "kelm.toml"), {});
}

// Takes the plan by value, so clearing the time leaves the caller's plan as it was. Two plans of
// one inventory can then be compared as text. If the plan can't be turned into JSON, the failure
// is recorded here and the text is empty.
std::string plan_json_without_time(model::merge::MergePlanResult plan) {
  plan.generated_at.clear();
  auto text = model::merge::merge_plan_json_text(plan);
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

namespace snapshot = game::eu4::base::snapshot;

// The parameter is the list of mod directory names that form one playset. The snapshot lives in
// static members, so the playsets share one build of it.
class RealPlan : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  // An early return leaves base_ null, which the test takes as its sign to skip.
  static void SetUpTestSuite() {
    const char* root = std::getenv("KELM_REALDATA");
    if (root == nullptr || *root == '\0') return;
    game_root_ = std::filesystem::path(root) / "eu4-vanilla-1.36";
    if (!std::filesystem::is_directory(game_root_)) return;
    // Static, so that the directory object outlives this function, while the environment guard
    // ends with it.
    static kelm::testing::TempDir base_cache;
    kelm::testing::ScopedEnv env;
    env.set("KELM_CACHE_ROOT", base_cache.path().string());
    auto observer = snapshot::BaseBuildObserver::silent("eu4");
    auto built = snapshot::build_base_snapshot_with_observer(game::eu4::profile::Eu4{}, game_root_, "1.36.2",
                                                             snapshot::walk_game_inventory, observer);
    ASSERT_TRUE(built.has_value()) << built.error();
    // The snapshot goes through its encoded bytes in memory, so the plan works on what a reader of
    // the bundle would get.
    auto decoded = snapshot::decode_snapshot_bundle(built->snapshot_bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    base_ = std::make_shared<const snapshot::BaseAnalysisSnapshot>(std::move(*decoded));
  }

  // Makes a new fake for each call, but copies just the shared pointer, so the large snapshot
  // itself is held once. The version here must stay the one that SetUpTestSuite passes to the
  // build.
  static input::testing::FakeBaseGameData base_game() {
    input::testing::FakeBaseGameData base;
    base.root = game_root_;
    base.version = "1.36.2";
    // The last field is a fixed text of 64 characters, not a value computed from the built
    // snapshot.
    base.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.36.2", std::string(64, 'b')};
    base.loaded = base_;
    return base;
  }

  static inline std::filesystem::path game_root_;
  static inline std::shared_ptr<const snapshot::BaseAnalysisSnapshot> base_;
};

// Counts how often the plan names each path, then checks those counts against the documents of the
// inventory.
TEST_P(RealPlan, EveryPathInExactlyOneStableEntry) {
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  // Both directories are set before the input is resolved, and lie in this test's own temp
  // directory, so one playset can't pick up what another left behind.
  env.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
  env.set("KELM_DATA_DIR", (dir.path() / "data").string());
  auto listed = project_listing(dir, GetParam());
  if (!listed || base_ == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set or lacks the game or the playset";
  const auto base = base_game();
  auto resolved = input::resolve::resolve_input(*listed, true, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved), base);
  ASSERT_TRUE(inventory) << inventory.error().display();

  // The clock runs around the first build alone; resolving, the inventory and the second build
  // below are not in plan_ms.
  const auto start = std::chrono::steady_clock::now();
  const model::merge::MergePlanResult plan = build_merge_plan(*inventory, true);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(plan.messages.empty()) << plan.messages.front();

  std::map<std::string, int> seen;
  for (const auto& entry : plan.paths) {
    // An entry targets either one file or a module, and a module takes in several input paths.
    // Each of those paths counts, so a file that is both in a module and in an entry of its own
    // reaches 2 and fails below.
    if (const auto* file = std::get_if<model::merge::MergeFileTarget>(&entry.target.value)) {
      ++seen[file->path.str()];
    } else {
      for (const auto& path : std::get<model::merge::MergeModuleTarget>(entry.target.value).input_paths) {
        ++seen[path.str()];
      }
    }
  }
  // Files the game never loads (editor and version-control leftovers) are in no entry at all.
  std::size_t loaded = 0;
  for (const auto& [path, contributors] : inventory->documents) {
    if (game_never_loads(path)) {
      // Uses count, not the index operator, which would insert the path with 0 and spoil the size
      // comparison at the end.
      EXPECT_EQ(seen.count(path), 0U) << path;
      continue;
    }
    ++loaded;
    // A loaded path that no entry names is inserted here with 0 and fails.
    EXPECT_EQ(seen[path], 1) << path;
  }
  // By now each loaded document has its key in the map, so a larger size means that the plan names
  // a path the inventory doesn't have or the game never loads.
  EXPECT_EQ(seen.size(), loaded);

  // Planning the same inventory again must give the same text, order of entries included.
  EXPECT_EQ(plan_json_without_time(plan), plan_json_without_time(build_merge_plan(*inventory, true)));
  const auto& s = plan.strategies;
  using S = model::merge::MergePlanStrategy;
  std::printf("%s: total_paths=%llu copy_through=%llu last_writer_overlay=%llu structural_merge=%llu "
              "localisation_merge=%llu manual_conflict=%llu plan_ms=%lld\n",
              fmt::format("{}", fmt::join(GetParam(), "+")).c_str(),
              static_cast<unsigned long long>(s.total_paths),
              static_cast<unsigned long long>(s.count(S::CopyThrough)),
              static_cast<unsigned long long>(s.count(S::LastWriterOverlay)),
              static_cast<unsigned long long>(s.count(S::StructuralMerge)),
              static_cast<unsigned long long>(s.count(S::LocalisationMerge)),
              static_cast<unsigned long long>(s.count(S::ManualConflict)),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

INSTANTIATE_TEST_SUITE_P(Playsets, RealPlan,
                         ::testing::Values(std::vector<std::string>{"vanillaplus", "national-ideas-revised",
                                                                    "grotaclas-bugfixes", "missions-expanded-vu"},
                                           std::vector<std::string>{"vu-1.37-martyrdom", "missions-expanded-vu"}));

}  // namespace
}  // namespace kelm::merge::plan
