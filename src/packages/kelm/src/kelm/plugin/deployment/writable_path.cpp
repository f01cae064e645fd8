/*
 * Checks a write location against the game installation and prepares path text for use elsewhere.
 * The location is reduced to its nearest existing part, which is then resolved and compared with
 * the resolved game root. The text conversion works on the string alone and does not touch the
 * disk.
 */
#include "kelm/plugin/deployment/writable_path.h"

#include <algorithm>
#include <string_view>

#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::plugin::deployment {
namespace {

namespace pfs = platform::fs;

// The path itself or, when it does not exist yet, its deepest existing ancestor; a relative
// path whose every ancestor is missing is judged by the current directory.
std::expected<std::filesystem::path, IoError> nearest_existing(std::filesystem::path p) {
  for (;;) {
    // Links are not followed, so a link whose target is missing still counts as existing and is
    // not passed over in favour of its parent.
    auto found = pfs::file_identity(p, pfs::FollowLinks::No);
    if (found) return p;
    if (!found.error().not_found()) return std::unexpected(IoError::os(std::move(found).error()));
    // For "a/b" with neither part present the walk tries "a/b", "a" and then ".". An absolute root
    // is its own parent, so a missing one ends with the error instead of looping.
    if (p.has_parent_path() && p.parent_path() != p) {
      p = p.parent_path();
    } else if (p.is_absolute() || p == ".") {
      return std::unexpected(IoError::os(std::move(found).error()));
    } else {
      p = ".";
    }
  }
}

}  // namespace

std::expected<void, IoError> ensure_outside_game(const std::filesystem::path& game_root,
                                                 const std::filesystem::path& path) {
  if (std::any_of(path.begin(), path.end(), [](const std::filesystem::path& c) { return c == ".."; }))
    return std::unexpected(IoError::other("writable paths cannot contain parent traversal"));
  auto game = pfs::canonical_path(game_root);
  if (!game) return std::unexpected(IoError::os(std::move(game).error()));
  auto existing = nearest_existing(path);
  if (!existing) return std::unexpected(std::move(existing).error());
  auto canonical = pfs::canonical_path(*existing);
  if (!canonical) return std::unexpected(IoError::os(std::move(canonical).error()));
  if (pfs::path_within(*canonical, *game))
    return std::unexpected(IoError::other("writable paths must be outside the game installation"));
  return {};
}

std::expected<std::string, IoError> path_text(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!util::is_valid_utf8(text)) return std::unexpected(IoError::other("runtime path is not Unicode"));
  constexpr std::string_view kUnc = R"(\\?\UNC\)";
  constexpr std::string_view kLong = R"(\\?\)";
  // The longer prefix must be tested first because it also starts with the shorter one; otherwise
  // \\?\UNC\server\share would become UNC\server\share.
  if (text.starts_with(kUnc)) return R"(\\)" + text.substr(kUnc.size());
  if (text.starts_with(kLong)) return text.substr(kLong.size());
  return text;
}

}  // namespace kelm::plugin::deployment
