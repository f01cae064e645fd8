#include "kelm/input/base_game_data.h"

#include <mutex>

#include <fmt/format.h>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/game/eu4/base/snapshot/installed_identity.h"
#include "kelm/input/config/game_root_search.h"

namespace kelm::input {
namespace {

namespace snapshot = game::eu4::base::snapshot;

// The installed game and the base data installed under the data root.
class InstalledGameAndData final : public BaseGameData {
 public:
  std::optional<std::filesystem::path> resolve_game_root(const config::Config& config) const override {
    return snapshot::resolve_game_root(config::game_root_search(config));
  }

  std::expected<GameRootAndVersion, std::string> resolve_game_root_and_version(
      const config::Config& config) const override {
    auto found = snapshot::resolve_game_root_and_version(config::game_root_search(config));
    if (!found) return std::unexpected(found.error());
    return GameRootAndVersion{std::move(found->first), std::move(found->second)};
  }

  std::optional<std::string> detect_game_version(const std::filesystem::path& root) const override {
    return snapshot::detect_game_version(root);
  }

  std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
      std::string_view game_id, std::string_view game_version) const override {
    auto identity = snapshot::installed_base_snapshot_identity(game_id, game_version);
    if (!identity) return std::unexpected(std::move(identity.error()));
    if (!*identity) return std::nullopt;
    InstalledBaseSnapshotIdentity handed_out{std::string(game_id), std::string(game_version), (*identity)->sha256};
    const std::lock_guard lock(mutex_);
    last_verified_ = Verified{handed_out, std::move(**identity)};
    return handed_out;
  }

  // The identity handed out carries only the digest. The verified read behind it (open file and
  // bytes) is kept, so loading decodes exactly those bytes after checking the file is unchanged,
  // without reading and hashing the snapshot again; an identity this source did not just hand
  // out is read afresh and used only when the digest still matches.
  std::expected<std::shared_ptr<const snapshot::BaseAnalysisSnapshot>, std::string> load_installed_base_snapshot(
      std::string_view game_id, std::string_view game_version, const InstalledBaseSnapshotIdentity& identity,
      bool) const override {
    std::optional<snapshot::InstalledBaseSnapshotIdentity> verified;
    {
      const std::lock_guard lock(mutex_);
      // Taken, not copied: the read holds the snapshot's bytes, which are not kept past a load.
      if (last_verified_ && last_verified_->handed_out == identity) verified = std::move(last_verified_->read);
      last_verified_.reset();
    }
    const bool read_afresh = !verified;
    if (read_afresh) {
      auto current = snapshot::installed_base_snapshot_identity(game_id, game_version);
      if (!current) return std::unexpected(std::move(current.error()));
      if (*current && (*current)->sha256 == identity.snapshot_sha256) verified = std::move(**current);
    }
    if (!verified) {
      snapshot::InstalledBaseSnapshotIdentity expected;
      expected.sha256 = identity.snapshot_sha256;
      return std::unexpected(snapshot::identity_changed_error(game_id, game_version, expected));
    }
    auto loaded = snapshot::load_installed_base_snapshot(game_id, game_version, *verified, read_afresh);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->snapshot);
  }

 private:
  struct Verified {
    InstalledBaseSnapshotIdentity handed_out;
    snapshot::InstalledBaseSnapshotIdentity read;
  };
  mutable std::mutex mutex_;
  mutable std::optional<Verified> last_verified_;
};

}  // namespace

std::expected<std::shared_ptr<const game::eu4::base::snapshot::BaseAnalysisSnapshot>, std::string>
BaseGameData::load_installed_base_snapshot(std::string_view game_id, std::string_view game_version,
                                           const InstalledBaseSnapshotIdentity&, bool) const {
  // Only reached with an identity this data source handed out, which the installed-game-only
  // default never does.
  return std::unexpected(fmt::format("no installed base snapshot can be loaded for {} {}", game_id, game_version));
}

const BaseGameData& default_base_game_data() {
  static const InstalledGameAndData instance;
  return instance;
}

}  // namespace kelm::input
