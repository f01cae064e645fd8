#pragma once
// A game installation for resolution tests: a root, a version and an installed base snapshot,
// each of which a test can take away, and the loaded snapshot with its inventory.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/input/base_game_data.h"

namespace kelm::input::testing {

class FakeBaseGameData final : public BaseGameData {
 public:
  std::optional<std::filesystem::path> root;
  std::optional<std::string> version = "1.37.5";
  std::optional<InstalledBaseSnapshotIdentity> installed =
      InstalledBaseSnapshotIdentity{"eu4", "1.37.5", std::string(64, 'a')};
  std::optional<std::string> installed_failure;
  std::shared_ptr<const game::eu4::base::snapshot::BaseAnalysisSnapshot> loaded =
      std::make_shared<game::eu4::base::snapshot::BaseAnalysisSnapshot>();
  std::optional<std::string> load_failure;
  // What the last load was asked for: the identity and whether it was an exact lease.
  mutable std::optional<std::pair<InstalledBaseSnapshotIdentity, bool>> last_load;

  std::optional<std::filesystem::path> resolve_game_root(const config::Config&) const override { return root; }
  std::expected<GameRootAndVersion, std::string> resolve_game_root_and_version(const config::Config&) const override {
    if (!root)
      return std::unexpected(
          "failed to locate eu4 base game directory; configure game_path.eu4 or the Steam path, or use --no-game-base");
    if (!version) return std::unexpected("failed to detect eu4 version");
    return GameRootAndVersion{*root, *version};
  }
  std::optional<std::string> detect_game_version(const std::filesystem::path&) const override { return version; }
  std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
      std::string_view, std::string_view) const override {
    if (installed_failure) return std::unexpected(*installed_failure);
    return installed;
  }
  std::expected<std::shared_ptr<const game::eu4::base::snapshot::BaseAnalysisSnapshot>, std::string>
  load_installed_base_snapshot(std::string_view, std::string_view, const InstalledBaseSnapshotIdentity& identity,
                               bool exact) const override {
    last_load = {identity, exact};
    if (load_failure) return std::unexpected(*load_failure);
    return loaded;
  }
};

}  // namespace kelm::input::testing
