/*
 * Builds a catalogue of one app's Workshop items from several Steam libraries and answers which
 * installed item an id names. Both factories load each library into a pair of canonical paths plus
 * parsed items, stop at the first pair that fails, and refuse to build an empty catalogue. Lookups
 * read those loaded pairs; require_item also goes back to disk, because a directory can change
 * after its manifest was read. The free functions at the end skip manifests altogether and just
 * probe for a directory.
 */
#include "kelm/playset/steam/workshop_catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "kelm/platform/fs/identity.h"
#include "kelm/platform/steam/steam.h"
#include "kelm/playset/plain_path_component.h"
#include "kelm/playset/steam/steam_install.h"
#include "kelm/util/assert.h"

namespace kelm::playset::steam {
namespace {

namespace fs = kelm::platform::fs;

// Splits a failed inspection in two: a path that does not exist becomes the missing-directory
// error, while other failures keep the system's text so the cause is still visible.
SteamWorkshopError inspect_failure(const std::string& id, const std::filesystem::path& path, const fs::FsError& error) {
  if (error.not_found()) return SteamWorkshopError::item_directory_missing(id, path);
  return SteamWorkshopError::item_inspect_failed(id, path, error.os_text());
}

}  // namespace

// A library without the app's content root is skipped, but one that has it must load completely: a
// single bad manifest fails the whole discovery instead of leaving that library's items out
// unnoticed.
std::expected<SteamWorkshopCatalog, SteamWorkshopError> SteamWorkshopCatalog::discover_from_steam_root(
    const std::filesystem::path& steam_root, std::uint32_t app_id) {
  auto root = platform::steam::SteamRoot::open(steam_root);
  if (!root)
    return std::unexpected(SteamWorkshopError::discovery(
        fmt::format("invalid Steam root {}: {}", path_text(steam_root), root.error().display())));
  auto listed = root->library_folders();
  if (!listed)
    return std::unexpected(SteamWorkshopError::discovery(
        fmt::format("failed to inspect Steam libraries under {}: {}", path_text(steam_root), listed.error().display())));

  std::vector<WorkshopLibraryPair> pairs;
  for (const auto& library : with_root_deduplicated(std::move(*listed), steam_root)) {
    const auto content_root = workshop_content_root(library, app_id);
    std::error_code ec;
    (void)std::filesystem::status(content_root, ec);
    // Something other than a directory at this path gives no status error, so it goes on to the
    // loader, which refuses it.
    if (ec) continue;  // no Workshop content for the app in this library
    auto pair = load_workshop_library_pair(app_id, content_root, workshop_manifest_path(library, app_id));
    if (!pair) return std::unexpected(std::move(pair.error()));
    pairs.push_back(std::move(*pair));
  }
  if (pairs.empty()) return std::unexpected(SteamWorkshopError::no_content_root(app_id, steam_root));
  return SteamWorkshopCatalog(std::move(pairs), app_id);
}

// Unlike discovery, this skips nothing: a missing content root or manifest in a given pair is an
// error.
std::expected<SteamWorkshopCatalog, SteamWorkshopError> SteamWorkshopCatalog::from_library_pairs(
    std::uint32_t app_id, const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& given) {
  if (given.empty()) return std::unexpected(SteamWorkshopError::no_library_pairs(app_id));
  std::vector<WorkshopLibraryPair> pairs;
  for (const auto& [content_root, manifest] : given) {
    auto pair = load_workshop_library_pair(app_id, content_root, manifest);
    if (!pair) return std::unexpected(std::move(pair.error()));
    // Compared after loading, when both sides are canonical, so two spellings of one directory,
    // such as with and without a trailing separator, count as the same pair.
    const bool seen = std::any_of(pairs.begin(), pairs.end(), [&](const WorkshopLibraryPair& p) {
      return p.content_root == pair->content_root || p.manifest_path == pair->manifest_path;
    });
    if (seen) return std::unexpected(SteamWorkshopError::duplicate_library_pair(pair->content_root, pair->manifest_path));
    pairs.push_back(std::move(*pair));
  }
  return SteamWorkshopCatalog(std::move(pairs), app_id);
}

// Three outcomes: null when no library lists the id, a pointer when one does, an error when
// several do. The pointer leads into this catalogue's own pairs, so it must not outlive the
// catalogue.
std::expected<const InstalledWorkshopItem*, SteamWorkshopError> SteamWorkshopCatalog::item(const SteamId& workshop_id) const {
  std::vector<const InstalledWorkshopItem*> found;
  for (const auto& pair : pairs_)
    if (auto it = pair.items.find(workshop_id); it != pair.items.end()) found.push_back(&it->second);
  if (found.empty()) return nullptr;
  if (found.size() == 1) return found.front();
  // No library takes precedence, so the error carries each manifest that lists the item.
  std::vector<std::filesystem::path> manifests;
  for (const auto* item : found) manifests.push_back(item->manifest_path);
  return std::unexpected(
      SteamWorkshopError::item_in_multiple_libraries(app_id_, workshop_id.as_str(), std::move(manifests)));
}

// Adds to item() the checks needed before using the files: absence becomes an error, the item must
// have a manifest id, and its directory must be a real one at the recorded place.
std::expected<const InstalledWorkshopItem*, SteamWorkshopError> SteamWorkshopCatalog::require_item(
    const SteamId& workshop_id) const {
  auto found = item(workshop_id);
  if (!found) return found;
  const std::string& id = workshop_id.as_str();
  if (!*found) return std::unexpected(SteamWorkshopError::item_absent(app_id_, id));
  const InstalledWorkshopItem& it = **found;
  if (!it.manifest_id) return std::unexpected(SteamWorkshopError::item_not_downloaded(id, it.manifest_path));

  // Inspected without following links, since a followed link to a directory would look like the
  // directory itself.
  auto own = fs::file_identity(it.path, fs::FollowLinks::No);
  if (!own) return std::unexpected(inspect_failure(id, it.path, own.error()));
  if (own->kind == fs::FileKind::Symlink) return std::unexpected(SteamWorkshopError::symlink_component(it.path));
  if (own->kind != fs::FileKind::Directory) return std::unexpected(SteamWorkshopError::item_directory_missing(id, it.path));

  std::error_code ec;
  // The recorded path was built below a canonical content root, so an unchanged one resolves to
  // itself. A difference means that a component, for example an ancestor, now leads elsewhere.
  auto resolved = std::filesystem::canonical(it.path, ec);
  if (ec) return std::unexpected(inspect_failure(id, it.path, fs::fs_error(fs::FsOp::Stat, it.path, ec.value())));
  KELM_ASSERT(it.path.has_parent_path(), "Workshop item paths are constructed below a content root");
  const auto content_root = it.path.parent_path();
  if (!same_path_components(resolved, it.path) || !same_path_components(resolved.parent_path(), content_root))
    return std::unexpected(SteamWorkshopError::item_outside_content_root(id, content_root, resolved));
  return &it;
}

// The id is checked before it is joined to a path, because one containing separators could name a
// directory outside the content root.
std::optional<std::filesystem::path> steam_workshop_mod_path(const std::filesystem::path& steam_root, std::uint32_t app_id,
                                                             std::string_view workshop_id) {
  if (!plain_path_component(workshop_id)) return std::nullopt;
  return find_workshop_item_dir(steam_library_paths(steam_root), app_id, workshop_id);
}

// Library order decides when several have the item. The id is joined as given, so callers must
// pass a single plain component, as steam_workshop_mod_path ensures.
std::optional<std::filesystem::path> find_workshop_item_dir(const std::vector<std::filesystem::path>& libraries,
                                                            std::uint32_t app_id, std::string_view workshop_id) {
  for (const auto& library : libraries) {
    auto dir = workshop_content_root(library, app_id) / workshop_id;
    std::error_code ec;
    // A lookup error counts as not a directory, so the search moves on to the next library. A link
    // to a directory is accepted here.
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return std::nullopt;
}

}  // namespace kelm::playset::steam
