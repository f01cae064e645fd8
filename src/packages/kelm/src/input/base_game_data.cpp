/*
 * Supplies the base game lookup that relies on the configured "eu4" path alone, and the error
 * texts for a missing root or version. This provider detects no version, so asking it for root and
 * version together ends in one of those two errors, while asking for the root alone can succeed.
 */
#include "input/base_game_data.h"

#include <fmt/format.h>
#include <fmt/std.h>

#include <system_error>

namespace kelm::input {
namespace {

class ConfiguredRootOnly final : public BaseGameData {
 public:
  std::optional<std::filesystem::path> resolve_game_root(const config::Config& config) const override {
    auto it = config.game_path.find("eu4");
    // With the error code overload a missing or unreadable path counts as no directory instead of
    // throwing.
    std::error_code ec;
    if (it == config.game_path.end() || !std::filesystem::is_directory(it->second, ec)) return std::nullopt;
    return it->second;
  }

  std::expected<GameRootAndVersion, std::string> resolve_game_root_and_version(
      const config::Config& config) const override {
    auto root = resolve_game_root(config);
    if (!root) return std::unexpected(game_root_not_found_text("eu4"));
    auto version = detect_game_version(*root);
    if (!version) return std::unexpected(game_version_not_found_text("eu4", *root));
    return GameRootAndVersion{*root, *version};
  }

  std::optional<std::string> detect_game_version(const std::filesystem::path&) const override { return std::nullopt; }

  std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
      std::string_view, std::string_view) const override {
    // An empty optional inside a successful result: having no installed snapshot is not an error.
    return std::nullopt;
  }
};

}  // namespace

const BaseGameData& default_base_game_data() {
  // Built on first use, with initialization that is thread-safe by the language rules, and shared
  // by all callers.
  static const ConfiguredRootOnly instance;
  return instance;
}

std::string game_root_not_found_text(std::string_view game_id) {
  return fmt::format("failed to locate {} base game directory; configure game_path.{} or the Steam path, or use --no-game-base",
                     game_id, game_id);
}

std::string game_version_not_found_text(std::string_view game_id, const std::filesystem::path& root) {
  return fmt::format("failed to detect {} version; make sure launcher-settings.json or version.txt exists under {}",
                     game_id, root.native());
}

}  // namespace kelm::input
