#pragma once
// What input resolution, the inventory and input inspection need of the installed game and its
// base data, behind one interface so that tests supply a fake and the base-data subsystem
// supplies the real thing.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/input/config/config.h"

namespace kelm::game::eu4::base::snapshot {
struct BaseAnalysisSnapshot;
}

namespace kelm::input {

// The verified identity of an installed base snapshot; analysis shows it as "sha256:{}".
struct InstalledBaseSnapshotIdentity {
  std::string game_id;
  std::string game_version;
  std::string snapshot_sha256;  // of snapshot.bin, lowercase hexadecimal
  friend bool operator==(const InstalledBaseSnapshotIdentity&, const InstalledBaseSnapshotIdentity&) = default;
};

struct GameRootAndVersion {
  std::filesystem::path root;
  std::string version;
};

class BaseGameData {
 public:
  virtual ~BaseGameData() = default;

  // The configured or discovered game installation, or none.
  virtual std::optional<std::filesystem::path> resolve_game_root(const config::Config& config) const = 0;
  // The root and its version, or the text shown to the user.
  virtual std::expected<GameRootAndVersion, std::string> resolve_game_root_and_version(
      const config::Config& config) const = 0;
  virtual std::optional<std::string> detect_game_version(const std::filesystem::path& root) const = 0;
  // Reads only. None: the data directory for that version lacks the snapshot; an error: it
  // exists but cannot be read or verified.
  virtual std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
      std::string_view game_id, std::string_view game_version) const = 0;
  // The installed snapshot of that identity (`exact`: the identity is a lease that must be used
  // as it is), or the failure text.
  virtual std::expected<std::shared_ptr<const game::eu4::base::snapshot::BaseAnalysisSnapshot>, std::string>
  load_installed_base_snapshot(std::string_view game_id, std::string_view game_version,
                               const InstalledBaseSnapshotIdentity& identity, bool exact) const;
};

// The process default: the installed game and the base data installed under the data root.
const BaseGameData& default_base_game_data();

}  // namespace kelm::input
