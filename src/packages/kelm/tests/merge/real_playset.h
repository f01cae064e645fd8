#pragma once
// The realistic playset of the real mods as a kelm.toml text, and the real base game built and
// decoded into a base-game source, for the merge's real-input tests.

#include <fmt/format.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "input/resolve/fake_base_game_data.h"

namespace kelm::merge::real_inputs {

struct RealPlayset {
  std::filesystem::path game;
  std::string toml;  // the mods in playset order, by absolute path
};

// The playset under KELM_REALDATA, or why a test must skip.
inline std::expected<RealPlayset, std::string> realistic_playset() {
  static const std::vector<std::string> kMods = {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                                 "missions-expanded-vu"};
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') return std::unexpected("KELM_REALDATA is not set");
  RealPlayset playset{std::filesystem::path(root) / "eu4-vanilla-1.36", "[project]\ngame = \"eu4\"\n"};
  for (const auto& name : kMods) {
    const auto mod = std::filesystem::path(root) / name;
    if (!std::filesystem::is_directory(mod)) return std::unexpected("missing " + name);
    playset.toml += fmt::format("\n[[project.mods]]\nid = \"{}\"\npath = \"{}\"\n", name, mod.string());
  }
  if (!std::filesystem::is_directory(playset.game)) return std::unexpected("missing the base game");
  return playset;
}

// The base game's snapshot built in memory and served as if installed.
inline std::expected<input::testing::FakeBaseGameData, std::string> decoded_real_base(
    const std::filesystem::path& game) {
  namespace snapshot = game::eu4::base::snapshot;
  auto observer = snapshot::BaseBuildObserver::silent("eu4");
  auto built = snapshot::build_base_snapshot_with_observer(game::eu4::profile::Eu4{}, game, "1.36.2",
                                                           snapshot::walk_game_inventory, observer);
  if (!built) return std::unexpected(std::move(built.error()));
  auto decoded = snapshot::decode_snapshot_bundle(built->snapshot_bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  input::testing::FakeBaseGameData base;
  base.root = game;
  base.version = "1.36.2";
  base.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.36.2", std::string(64, 'b')};
  base.loaded = std::make_shared<const snapshot::BaseAnalysisSnapshot>(std::move(*decoded));
  return base;
}

}  // namespace kelm::merge::real_inputs
