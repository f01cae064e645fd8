#pragma once
// Test helper: a playset to simplify, as a project file over a game whose base snapshot is built
// from the game's own files (once per game) and served as its installed base data.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "input/resolve/fake_base_game_data.h"
#include "kelm/merge/simplify/run_simplify.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::simplify::testing {

namespace fs = std::filesystem;

// The decoded snapshot of the game at `root`, built on first use with its own parse cache.
inline std::shared_ptr<const game::eu4::base::snapshot::BaseAnalysisSnapshot> base_snapshot_of(const fs::path& root) {
  namespace snapshot = game::eu4::base::snapshot;
  static std::map<fs::path, std::shared_ptr<const snapshot::BaseAnalysisSnapshot>> built;
  if (auto it = built.find(root); it != built.end()) return it->second;
  kelm::testing::TempDir cache;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());
  auto observer = snapshot::BaseBuildObserver::silent("eu4");
  auto bytes = snapshot::build_base_snapshot_with_observer(game::eu4::profile::Eu4{}, root, "1.37.5",
                                                           snapshot::walk_game_inventory, observer);
  if (!bytes) {
    ADD_FAILURE() << bytes.error();
    return nullptr;
  }
  auto decoded = snapshot::decode_snapshot_bundle(bytes->snapshot_bytes);
  if (!decoded) {
    ADD_FAILURE() << decoded.error();
    return nullptr;
  }
  return built[root] = std::make_shared<const snapshot::BaseAnalysisSnapshot>(std::move(*decoded));
}

// A work directory with throwaway caches and data, the project file `kelm.toml` listing `mods`
// (id and absolute path), and the game at `game` as installed base data.
class SimplifyPlayset {
 public:
  SimplifyPlayset(const fs::path& game, const std::vector<std::pair<std::string, fs::path>>& mods) {
    env_.set("KELM_CACHE_ROOT", (dir.path() / "cache").string());
    env_.set("KELM_DATA_DIR", (dir.path() / "data").string());
    env_.set("KELM_CONFIG_DIR", (dir.path() / "config").string());
    std::string project = "[project]\ngame = \"eu4\"\n";
    for (const auto& [id, path] : mods)
      project += "\n[[project.mods]]\nid = \"" + id + "\"\npath = \"" + path.string() + "\"\n";
    dir.write("kelm.toml", project);
    base.root = game;
    base.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.37.5", std::string(64, 'c')};
    base.loaded = base_snapshot_of(game);
  }

  std::expected<SimplifyOutcome, std::string> simplify(const std::string& target, const fs::path& out,
                                                       bool no_game_base = false) const {
    const input::request::InputRequest request(input::request::InputSource::from_path(dir / "kelm.toml"), {});
    return run_simplify_with_options(request, SimplifyOptions{target, out, no_game_base}, base);
  }

  kelm::testing::TempDir dir;
  input::testing::FakeBaseGameData base;

 private:
  kelm::testing::ScopedEnv env_;
};

}  // namespace kelm::merge::simplify::testing
