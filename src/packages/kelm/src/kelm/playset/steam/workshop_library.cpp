/*
 * Finds, checks and loads the content root and manifest that belong together in one Steam library.
 * Loading first tests that both exist, then validates links and directory shape, and finally reads
 * the manifest using the canonical paths. Links are examined on the paths as given, since
 * canonical paths have them already resolved. Validation checks links both before and after the
 * shape.
 */
#include "kelm/playset/steam/workshop_library.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/platform/fs/identity.h"
#include "kelm/playset/steam/steam_install.h"

namespace kelm::playset::steam {
namespace {

namespace fs = kelm::platform::fs;
using std::filesystem::path;

// The last component as a name; a path ending in a separator has an empty one.
std::string last_name(const path& p) { return p.filename().string(); }

// The root "/" is its own parent and has no relative part, so it gives false; "/a" gives true,
// with "/" as its parent.
bool has_parent(const path& p) { return p.has_relative_path() && p.parent_path() != p; }

// `p` without trailing separators: "a/b/" names b, and lstat would follow a link at "b/".
path without_trailing_separators(path p) {
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  // The root also has an empty last component, but no relative part, so the loop stops there
  // instead of running forever.
  return p;
}

// Resolves links and dot components, which requires the path to exist; a failure comes back as the
// system's text for the caller to put in context.
std::expected<path, std::string> canonical_text(const path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  if (ec) return std::unexpected(fs::fs_error(fs::FsOp::Stat, p, ec.value()).os_text());
  return c;
}

// Walks up from the canonical content root, checking one name per level. For app 236850,
// /lib/steamapps/workshop/content/236850 must give 236850, content, workshop and steamapps in
// turn, with a parent left over as the library.
std::expected<std::pair<path, path>, std::string> check_shape(std::uint32_t app_id, const path& content_root,
                                                              const path& manifest_path) {
  auto content = canonical_text(content_root);
  if (!content) return std::unexpected(fmt::format("failed to canonicalize content root: {}", content.error()));
  auto manifest = canonical_text(manifest_path);
  if (!manifest) return std::unexpected(fmt::format("failed to canonicalize Workshop ACF: {}", manifest.error()));

  const std::string app = fmt::format("{}", app_id);
  const std::string content_shape = fmt::format("content root must end in content/{}", app);
  const std::string library_shape = "content root must belong to <library>/steamapps/workshop";
  if (last_name(*content) != app) return std::unexpected(content_shape);
  if (!has_parent(*content)) return std::unexpected(std::string("content root has no content parent"));
  const path content_dir = content->parent_path();
  if (last_name(content_dir) != "content") return std::unexpected(content_shape);
  if (!has_parent(content_dir)) return std::unexpected(std::string("content root has no workshop parent"));
  const path workshop = content_dir.parent_path();
  if (last_name(workshop) != "workshop") return std::unexpected(library_shape);
  if (!has_parent(workshop)) return std::unexpected(std::string("Workshop root has no steamapps parent"));
  const path steamapps = workshop.parent_path();
  if (last_name(steamapps) != "steamapps") return std::unexpected(library_shape);
  if (!has_parent(steamapps)) return std::unexpected(std::string("Workshop root has no Steam library parent"));

  const std::string acf = fmt::format("appworkshop_{}.acf", app);
  // Comparing the manifest's directory with the one reached from the content root ties both to one
  // library; a correctly named manifest from another library fails here.
  if (last_name(*manifest) != acf || !same_path_components(manifest->parent_path(), workshop))
    return std::unexpected(fmt::format("Workshop ACF must be the same-library {}", acf));
  return std::pair{std::move(*content), std::move(*manifest)};
}

// Takes the paths as the caller gave them; canonical ones would no longer show a link.
std::expected<void, SteamWorkshopError> reject_pair_links(const path& content_root, const path& manifest_path) {
  if (auto ok = reject_symlink_components(content_root, kContentRootDepth); !ok) return ok;
  return reject_symlink_components(manifest_path, kManifestDepth);
}

}  // namespace

// The names here and in workshop_manifest_path must match those that check_shape demands, or
// discovered libraries would be refused.
std::filesystem::path workshop_content_root(const std::filesystem::path& library, std::uint32_t app_id) {
  return library / "steamapps" / "workshop" / "content" / fmt::format("{}", app_id);
}

std::filesystem::path workshop_manifest_path(const std::filesystem::path& library, std::uint32_t app_id) {
  return library / "steamapps" / "workshop" / fmt::format("appworkshop_{}.acf", app_id);
}

// Inspects the path itself, then one parent per level. With depth 5,
// /home/lib/steamapps/workshop/content/236850 is checked from 236850 up to lib, while /home may be
// a link.
std::expected<void, SteamWorkshopError> reject_symlink_components(const std::filesystem::path& p, int depth) {
  std::optional<path> current = without_trailing_separators(p);
  for (int level = 0; level < depth; ++level) {
    // The path ran out before enough levels were seen: "/a" with depth 5 covers /a and the root,
    // then fails at the third level.
    if (!current)
      return std::unexpected(SteamWorkshopError::invalid_library_pair(p, p, "Workshop path is too shallow"));
    auto id = fs::file_identity(*current, fs::FollowLinks::No);
    if (!id)
      return std::unexpected(SteamWorkshopError::invalid_library_pair(
          p, p, fmt::format("failed to inspect Workshop path component {}: {}", path_text(*current), id.error().os_text())));
    if (id->kind == fs::FileKind::Symlink) return std::unexpected(SteamWorkshopError::symlink_component(*current));
    // Above the root there is nothing to inspect; the empty value is an error only if another
    // level is still due.
    if (has_parent(*current)) {
      current = current->parent_path();
    } else {
      current.reset();
    }
  }
  return {};
}

// The link check has to come before check_shape, which resolves links and would accept a linked
// path whose target has the right shape.
std::expected<std::pair<std::filesystem::path, std::filesystem::path>, SteamWorkshopError> validate_workshop_library_pair(
    std::uint32_t app_id, const std::filesystem::path& content_root, const std::filesystem::path& manifest_path) {
  if (auto ok = reject_pair_links(content_root, manifest_path); !ok) return std::unexpected(std::move(ok.error()));
  auto shape = check_shape(app_id, content_root, manifest_path);
  if (!shape)
    return std::unexpected(SteamWorkshopError::invalid_library_pair(content_root, manifest_path, std::move(shape.error())));
  // Again: a link put in place while the checks ran is still refused.
  if (auto ok = reject_pair_links(content_root, manifest_path); !ok) return std::unexpected(std::move(ok.error()));
  return std::move(*shape);
}

std::expected<WorkshopLibraryPair, SteamWorkshopError> load_workshop_library_pair(
    std::uint32_t app_id, const std::filesystem::path& content_root, const std::filesystem::path& manifest_path) {
  std::error_code ec;
  // These tests follow links, so a link to a directory passes here and is refused by the
  // validation below. An inspection error counts as absent.
  if (!std::filesystem::is_directory(content_root, ec))
    return std::unexpected(SteamWorkshopError::content_root_not_directory(content_root));
  if (!std::filesystem::is_regular_file(manifest_path, ec))
    return std::unexpected(SteamWorkshopError::manifest_missing(content_root, manifest_path));
  auto canonical_pair = validate_workshop_library_pair(app_id, content_root, manifest_path);
  if (!canonical_pair) return std::unexpected(std::move(canonical_pair.error()));
  auto& [content, manifest] = *canonical_pair;
  // Item paths are built from the canonical content root, and the catalogue later relies on that
  // when it compares an item's path with its resolved form.
  auto items = read_workshop_manifest(app_id, content, manifest);
  if (!items) return std::unexpected(std::move(items.error()));
  // The paths are moved out only now, because reading the manifest still needed them.
  return WorkshopLibraryPair{std::move(content), std::move(manifest), std::move(*items), app_id};
}

}  // namespace kelm::playset::steam
