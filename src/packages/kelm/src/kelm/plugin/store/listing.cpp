/*
 * Reads the store from disk in two levels, plug-in directories and then version directories, and
 * turns the result into a catalogue for planning. `installed_versions` walks the root and hands
 * each entry to `list_plugin_dir`, which adds either a version with its manifest or an error line
 * to the shared `StoreListing`. One bad entry therefore does not hide the others.
 * `resolve_installed_version` groups that listing by id and version, merges in the built-in
 * manifests and settles which one counts.
 */
#include "kelm/plugin/store/listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <system_error>
#include <utility>

#include "kelm/platform/cache_store/codec.h"
#include "kelm/platform/fs/canonical.h"
#include "kelm/plugin/store/artifact.h"
#include "kelm/plugin/store/package_file.h"

namespace kelm::plugin::store {
namespace {

namespace pfs = platform::fs;
using manifest::Manifest;

// The directories and links of `dir`, by name. Entries that cannot be read, or whose type
// cannot, are passed over.
std::expected<std::vector<std::filesystem::path>, IoError> list_dirs_and_links(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Read, dir, ec.value())));
  std::vector<std::filesystem::path> out;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code type_error;
    // The status of the entry itself, not of what a link points to: a link to a directory is kept
    // as a link, so that the later directory check can report it instead of it vanishing from the
    // listing.
    const auto type = it->symlink_status(type_error).type();
    if (!type_error && (type == std::filesystem::file_type::directory || type == std::filesystem::file_type::symlink))
      out.push_back(it->path());
  }
  // Byte order of the names, so the error lines come in the same order on every run.
  std::sort(out.begin(), out.end());
  return out;
}

// Checks run from cheap to costly: the file's kind, its bytes, their encoding, then the TOML. The
// first failure is returned and becomes one error line for this version.
std::expected<Manifest, IoError> read_installed_manifest(const std::filesystem::path& version_dir) {
  const std::filesystem::path file = version_dir / "kelm-plugin.toml";
  auto metadata = artifact_metadata(file);
  if (!metadata) return std::unexpected(std::move(metadata).error());
  if (metadata->kind != pfs::FileKind::Regular) return std::unexpected(IoError::other("manifest is not a regular file"));
  auto bytes = read_package_file(file);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  // The parser is given a text view of the raw bytes below, so bad UTF-8 is refused here with its
  // own message.
  if (const auto bad = platform::cache_store::validate_utf8(*bytes))
    return std::unexpected(IoError::invalid_data(platform::cache_store::utf8_failure_text(*bad)));
  auto parsed = Manifest::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed) return std::unexpected(IoError::other(parsed.error().display()));
  return std::move(*parsed);
}

std::string listing_error(const std::filesystem::path& path, const IoError& error) {
  return fmt::format("{}: {}", path.string(), error.display());
}

// Works on one entry of the store root. A failure of the plug-in directory itself gives one error
// line and ends the call; a failure of a single version adds a line and goes on with the next.
void list_plugin_dir(const std::filesystem::path& entry, const std::filesystem::path& root, StoreListing& listing) {
  auto plugin_dir = canonical_artifact_dir(entry, root);
  if (!plugin_dir) return listing.errors.push_back(listing_error(entry, plugin_dir.error()));
  auto versions = list_dirs_and_links(*plugin_dir);
  if (!versions) return listing.errors.push_back(listing_error(entry, versions.error()));
  for (const std::filesystem::path& version : *versions) {
    if (version.filename().string().starts_with('.')) continue;  // staging directories
    auto version_dir = canonical_artifact_dir(version, root);
    if (!version_dir) {
      listing.errors.push_back(listing_error(version, version_dir.error()));
      continue;
    }
    auto manifest = read_installed_manifest(*version_dir);
    // The path is moved from in the success branch alone, so the error line can still name it.
    if (!manifest) listing.errors.push_back(listing_error(*version_dir, manifest.error()));
    else listing.versions.push_back({std::move(*version_dir), std::move(*manifest)});
  }
}

}  // namespace

StoreListing installed_versions(const std::filesystem::path& store_root) {
  StoreListing listing;
  auto root = pfs::canonical_path(store_root);
  if (!root) return listing;  // no store yet: no plug-ins
  auto entries = list_dirs_and_links(*root);
  // A root that cannot be listed gives an empty listing too, without an error line.
  if (!entries) return listing;
  for (const std::filesystem::path& entry : *entries) list_plugin_dir(entry, *root, listing);
  // Component by component: a path sorts before the longer paths that start with it.
  std::stable_sort(listing.versions.begin(), listing.versions.end(),
                   [](const InstalledVersion& a, const InstalledVersion& b) { return a.path < b.path; });
  return listing;
}

PluginCatalogue resolve_installed_version(const std::filesystem::path& store_root, std::span<const Manifest> built_in) {
  StoreListing listing = installed_versions(store_root);
  // The listing's errors come first; ambiguity errors are appended after them.
  PluginCatalogue catalogue{{}, std::move(listing.errors)};
  // Each group keeps listing order, which is path order.
  std::map<std::pair<std::string, manifest::Version>, std::vector<InstalledVersion*>> groups;
  // The groups point into `listing.versions`, so that vector must not grow or be reordered until
  // the last loop is done. The key holds copies of id and version.
  for (InstalledVersion& v : listing.versions) groups[{v.manifest.plugin.id, v.manifest.plugin.version}].push_back(&v);
  for (const Manifest& m : built_in) {
    // A built-in gives way even when its group turns out to be ambiguous. With two installed
    // copies of 1.2.0 and a built-in 1.2.0, the catalogue has no 1.2.0 for that id, just the
    // error.
    if (!groups.contains({m.plugin.id, m.plugin.version})) catalogue.manifests[m.plugin.id].insert_or_assign(m.plugin.version, m);
  }
  for (auto& [key, group] : groups) {
    const auto& [id, version] = key;
    if (group.size() == 1) {
      // Moving the manifest out leaves `id` and `version` intact, since they belong to the map's
      // key.
      catalogue.manifests[id].insert_or_assign(version, std::move(group.front()->manifest));
      continue;
    }
    std::string paths;
    for (const InstalledVersion* v : group) paths += (paths.empty() ? "" : ", ") + v->path.string();
    catalogue.errors.push_back(fmt::format("ambiguous installed version {} {}: {}", id, version.to_string(), paths));
  }
  return catalogue;
}

}  // namespace kelm::plugin::store
