/*
 * Turns a game and a version text into the places where installed base data lives, and takes the
 * file lock that guards them. Directory, lock file and release asset names all pass the version
 * through the same sanitising step, so they agree on one spelling. The install directory and the
 * lock additionally refuse a version that comes out as dots only. Taking the lock creates the game
 * directory first, then opens and locks the file inside it. Failures come back as texts for the
 * user.
 */
#include "kelm/game/eu4/base/snapshot/data_layout.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/platform/dirs/dirs.h"
#include "kelm/util/assert.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx, which the mask isolates.
bool is_continuation_byte(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_kept(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_';
}

std::string dot_only_refusal(std::string_view game_version) {
  return fmt::format("game version `{}` cannot name a base data directory", game_version);
}

}  // namespace

std::filesystem::path data_root() { return platform::dirs::kelm_data_dir(); }

std::string sanitize_version_component(std::string_view version) {
  // An empty component would make the install path collapse onto the game directory, so it gets a
  // name of its own.
  if (version.empty()) return "unknown";
  std::string out;
  out.reserve(version.size());
  for (const char c : version) {
    const auto b = static_cast<unsigned char>(c);
    // "1.3é" ends in the bytes C3 A9: C3 is not kept and adds '_', A9 is a continuation byte and
    // adds nothing, giving "1.3_". Different versions can meet in one name: "1 3" and "1/3" both
    // become "1_3" and then share directory and lock.
    if (is_kept(b)) {
      out.push_back(c);
    } else if (!is_continuation_byte(b)) {
      out.push_back('_');  // one per character: a multi-byte character's tail adds nothing
    }
  }
  return out;
}

bool is_dot_only_version(std::string_view sanitised) {
  return !sanitised.empty() && sanitised.find_first_not_of('.') == std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> installed_data_dir(std::string_view game,
                                                                     std::string_view game_version) {
  const std::string component = sanitize_version_component(game_version);
  // Tested after sanitising, since that is the text joined to the path; the refusal quotes the
  // version as the caller gave it.
  if (is_dot_only_version(component)) return std::unexpected(dot_only_refusal(game_version));
  return data_root() / std::string(game) / component;
}

std::filesystem::path snapshot_lock_path(std::string_view game, std::string_view game_version) {
  return data_root() / std::string(game) /
         fmt::format(".snapshot-{}.lock", sanitize_version_component(game_version));
}

std::expected<SnapshotLock, std::string> acquire_snapshot_lock(std::string_view game, std::string_view game_version,
                                                               bool exclusive) {
  // A lock file named ".snapshot-...lock" is never "." or "..", but the install directory it
  // guards would be; refuse the version here too, so no caller locks what it cannot install.
  if (is_dot_only_version(sanitize_version_component(game_version))) {
    return std::unexpected(dot_only_refusal(game_version));
  }
  const std::filesystem::path path = snapshot_lock_path(game, game_version);
  KELM_ASSERT(path.has_parent_path(), "installed base snapshot lock path has a parent");
  const std::filesystem::path dir = path.parent_path();
  // With an error code the call reports failure without throwing, and a directory that already
  // exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return std::unexpected(fmt::format("failed to create base data lock directory {}: {} (os error {})",
                                       util::to_lossy_utf8(dir.native()), ec.message(), ec.value()));
  }
  auto lock = platform::fs::FileLock::acquire(
      path, exclusive ? platform::fs::LockMode::Exclusive : platform::fs::LockMode::Shared);
  if (!lock) {
    // The failed operation tells a file that could not be opened from one that opened but could
    // not be locked.
    const char* what = lock.error().op == platform::fs::FsOp::Lock ? "failed to lock base data snapshot"
                                                                   : "failed to open base data snapshot lock";
    return std::unexpected(
        fmt::format("{} {}: {}", what, util::to_lossy_utf8(path.native()), lock.error().os_text()));
  }
  return SnapshotLock(std::move(*lock));
}

std::string release_asset_name(std::string_view game, std::string_view game_version) {
  return fmt::format("kelm-{}-base-snapshot-{}.bin", game, sanitize_version_component(game_version));
}

std::string default_release_tag() { return "v0.0.2"; }

std::string stale_base_data_error(std::string_view game, std::string_view game_version, std::string_view message) {
  std::string text = fmt::format(
      "{}; installed base data is stale, rerun `kelm data install {} --game-version {}` or `kelm data build {} "
      "--from-game-path <game_root> --game-version {} --install`",
      message, game, game_version, game, game_version);
  // An override set to the empty text counts as unset and adds no note.
  if (auto schema_dir = platform::dirs::env_text("KELM_CWTOOLS_SCHEMA_DIR"); schema_dir && !schema_dir->empty()) {
    text += fmt::format(
        "; the analysis rules include the CWT schema from {}={}, so build base data under that override into its "
        "own {}",
        "KELM_CWTOOLS_SCHEMA_DIR", *schema_dir, "KELM_DATA_DIR");
  }
  return text;
}

}  // namespace kelm::game::eu4::base::snapshot
