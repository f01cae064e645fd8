/*
 * Makes the errors for failed Workshop checks and turns them into messages. Each factory starts
 * from a default error with its kind set, then fills in the fields that display() reads for that
 * kind. The two halves must therefore stay in step: a field that display() uses but the factory
 * leaves alone would print as empty or zero.
 */
#include "kelm/playset/steam/workshop_error.h"

#include <fmt/format.h>

#include "kelm/util/utf8_validate.h"

namespace kelm::playset::steam {

// Meant for messages only: once invalid bytes have been replaced, the text may no longer name the
// same file.
std::string path_text(const std::filesystem::path& path) { return util::to_lossy_utf8(path.native()); }

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// out a new kind that lacks a message.
std::string SteamWorkshopError::display() const {
  const auto p = [](const std::filesystem::path& x) { return path_text(x); };
  switch (kind) {
    // The callers have already composed the full sentence, including the cause, so it is returned
    // unchanged.
    case Kind::Discovery: return message;
    case Kind::NoContentRoot:
      return fmt::format("no Workshop content root for Steam app {} under {}", app_id, p(steam_root));
    case Kind::ContentRootNotDirectory:
      return fmt::format("Workshop content root is missing or not a directory: {}", p(content_root));
    case Kind::ManifestMissing:
      return fmt::format("Workshop content root {} has no same-library manifest {}", p(content_root), p(manifest));
    case Kind::NoLibraryPairs: return fmt::format("no Workshop library pairs supplied for app {}", app_id);
    case Kind::DuplicateLibraryPair:
      return fmt::format("duplicate Workshop library path pair: content={} manifest={}", p(content_root), p(manifest));
    case Kind::InvalidLibraryPair:
      return fmt::format("invalid Workshop library pair: content={} manifest={}: {}", p(content_root), p(manifest), message);
    case Kind::SymlinkComponent:
      return fmt::format("Workshop library paths must not contain symlink components: {}", p(path));
    // The io text is either the system's error or the reader's own note that the bytes are not
    // valid UTF-8.
    case Kind::ManifestRead: return fmt::format("failed to read Workshop manifest {}: {}", p(manifest), io);
    case Kind::InvalidManifest: return fmt::format("invalid Workshop manifest {}: {}", p(manifest), message);
    case Kind::ManifestAppMismatch:
      return fmt::format("Workshop manifest {} has appid {}, expected {}", p(manifest), found_app_id, app_id);
    // The file name is rebuilt from the app id instead of showing a path, since the item was
    // looked for in several libraries and no single manifest is at fault.
    case Kind::ItemAbsent: return fmt::format("Workshop item {} is absent from appworkshop_{}.acf", workshop_id, app_id);
    case Kind::ItemNotDownloaded: return fmt::format("Workshop item {} has manifest = -1 in {}", workshop_id, p(manifest));
    case Kind::ItemDirectoryMissing: return fmt::format("Workshop item {} has no content directory {}", workshop_id, p(path));
    case Kind::ItemInspectFailed:
      return fmt::format("failed to inspect Workshop item {} content {}: {}", workshop_id, p(path), io);
    case Kind::ItemOutsideContentRoot:
      return fmt::format("Workshop item {} resolves outside its paired content root {}: {}", workshop_id, p(content_root),
                         p(path));
    case Kind::ItemInMultipleLibraries: {
      std::string list;
      // The separator goes in front of each entry but the first, so manifests a and b give "a, b".
      for (const auto& m : manifests) list += (list.empty() ? "" : ", ") + p(m);
      return fmt::format("Workshop item {} for app {} is present in multiple libraries: {}", workshop_id, app_id, list);
    }
  }
  // Reached only if kind holds a value outside the enumerators.
  return message;
}

namespace {
// Common start of the factories: fields they do not set keep their defaults, which are empty text
// and paths and zero ids.
SteamWorkshopError of(SteamWorkshopError::Kind kind) {
  SteamWorkshopError e;
  e.kind = kind;
  return e;
}
using K = SteamWorkshopError::Kind;
}  // namespace

SteamWorkshopError SteamWorkshopError::discovery(std::string message) {
  auto e = of(K::Discovery);
  e.message = std::move(message);
  return e;
}
// Reports that discovery went through the installation's libraries without finding a content root
// for the app.
SteamWorkshopError SteamWorkshopError::no_content_root(std::uint32_t app_id, std::filesystem::path steam_root) {
  auto e = of(K::NoContentRoot);
  e.app_id = app_id;
  e.steam_root = std::move(steam_root);
  return e;
}
// Covers both a missing path and one of another type, because the loader's directory test is false
// for either.
SteamWorkshopError SteamWorkshopError::content_root_not_directory(std::filesystem::path content_root) {
  auto e = of(K::ContentRootNotDirectory);
  e.content_root = std::move(content_root);
  return e;
}
// Both paths are kept so that the message shows which content root lacks its manifest.
SteamWorkshopError SteamWorkshopError::manifest_missing(std::filesystem::path content_root, std::filesystem::path manifest) {
  auto e = of(K::ManifestMissing);
  e.content_root = std::move(content_root);
  e.manifest = std::move(manifest);
  return e;
}
SteamWorkshopError SteamWorkshopError::no_library_pairs(std::uint32_t app_id) {
  auto e = of(K::NoLibraryPairs);
  e.app_id = app_id;
  return e;
}
// Receives the canonical paths of the later pair, which can differ from the spelling the caller
// supplied.
SteamWorkshopError SteamWorkshopError::duplicate_library_pair(std::filesystem::path content_root,
                                                              std::filesystem::path manifest) {
  auto e = of(K::DuplicateLibraryPair);
  e.content_root = std::move(content_root);
  e.manifest = std::move(manifest);
  return e;
}
// The reason is stored in message. The link check examines one path at a time and passes it for
// both arguments, so content and manifest can show the same path.
SteamWorkshopError SteamWorkshopError::invalid_library_pair(std::filesystem::path content_root, std::filesystem::path manifest,
                                                            std::string reason) {
  auto e = of(K::InvalidLibraryPair);
  e.content_root = std::move(content_root);
  e.manifest = std::move(manifest);
  e.message = std::move(reason);
  return e;
}
// The path is the component that is itself a link, which may be an ancestor of the path being
// checked.
SteamWorkshopError SteamWorkshopError::symlink_component(std::filesystem::path path) {
  auto e = of(K::SymlinkComponent);
  e.path = std::move(path);
  return e;
}
// For a file whose text could not be obtained; text that was read but has wrong contents goes to
// invalid_manifest.
SteamWorkshopError SteamWorkshopError::manifest_read(std::filesystem::path manifest, std::string io) {
  auto e = of(K::ManifestRead);
  e.manifest = std::move(manifest);
  e.io = std::move(io);
  return e;
}
SteamWorkshopError SteamWorkshopError::invalid_manifest(std::filesystem::path manifest, std::string message) {
  auto e = of(K::InvalidManifest);
  e.manifest = std::move(manifest);
  e.message = std::move(message);
  return e;
}
// Both ids have the same type, so swapped arguments would compile: the manifest's value comes
// first, then the wanted one, which lands in app_id.
SteamWorkshopError SteamWorkshopError::manifest_app_mismatch(std::filesystem::path manifest, std::uint32_t found,
                                                             std::uint32_t expected) {
  auto e = of(K::ManifestAppMismatch);
  e.manifest = std::move(manifest);
  e.found_app_id = found;
  e.app_id = expected;
  return e;
}
SteamWorkshopError SteamWorkshopError::item_absent(std::uint32_t app_id, std::string workshop_id) {
  auto e = of(K::ItemAbsent);
  e.app_id = app_id;
  e.workshop_id = std::move(workshop_id);
  return e;
}
// Arises for an item that its manifest lists without a manifest id, recorded there as -1.
SteamWorkshopError SteamWorkshopError::item_not_downloaded(std::string workshop_id, std::filesystem::path manifest) {
  auto e = of(K::ItemNotDownloaded);
  e.workshop_id = std::move(workshop_id);
  e.manifest = std::move(manifest);
  return e;
}
// Also used when something other than a directory stands at the item's path.
SteamWorkshopError SteamWorkshopError::item_directory_missing(std::string workshop_id, std::filesystem::path path) {
  auto e = of(K::ItemDirectoryMissing);
  e.workshop_id = std::move(workshop_id);
  e.path = std::move(path);
  return e;
}
SteamWorkshopError SteamWorkshopError::item_inspect_failed(std::string workshop_id, std::filesystem::path path,
                                                           std::string io) {
  auto e = of(K::ItemInspectFailed);
  e.workshop_id = std::move(workshop_id);
  e.path = std::move(path);
  e.io = std::move(io);
  return e;
}
// The path field holds where the item really leads, not the path recorded for it, so the message
// sets it against the expected root.
SteamWorkshopError SteamWorkshopError::item_outside_content_root(std::string workshop_id, std::filesystem::path content_root,
                                                                 std::filesystem::path resolved) {
  auto e = of(K::ItemOutsideContentRoot);
  e.workshop_id = std::move(workshop_id);
  e.content_root = std::move(content_root);
  e.path = std::move(resolved);
  return e;
}
// The caller passes at least two manifests, in library order.
SteamWorkshopError SteamWorkshopError::item_in_multiple_libraries(std::uint32_t app_id, std::string workshop_id,
                                                                  std::vector<std::filesystem::path> manifests) {
  auto e = of(K::ItemInMultipleLibraries);
  e.app_id = app_id;
  e.workshop_id = std::move(workshop_id);
  e.manifests = std::move(manifests);
  return e;
}

}  // namespace kelm::playset::steam
