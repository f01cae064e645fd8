#pragma once
// One Steam library's Workshop side for an app: the content root
// <library>/steamapps/workshop/content/<app id> paired with the same library's manifest
// <library>/steamapps/workshop/appworkshop_<app id>.acf. A pair must have exactly that shape
// and must not pass through symbolic links at the levels that make it up.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <utility>

#include "kelm/playset/steam/workshop_error.h"
#include "kelm/playset/steam/workshop_manifest.h"

namespace kelm::playset::steam {

struct WorkshopLibraryPair {
  std::filesystem::path content_root;   // canonical
  std::filesystem::path manifest_path;  // canonical
  WorkshopItems items;
  std::uint32_t app_id = 0;
};

// Levels checked: 5 for a content root (<app id>, content, workshop, steamapps, library),
// 4 for a manifest (the file, workshop, steamapps, library).
inline constexpr int kContentRootDepth = 5;
inline constexpr int kManifestDepth = 4;

// Refuses `path` when it or one of its `depth - 1` nearest ancestors is a symbolic link.
std::expected<void, SteamWorkshopError> reject_symlink_components(const std::filesystem::path& path, int depth);

// The canonical (content root, manifest) of a well-formed same-library pair.
std::expected<std::pair<std::filesystem::path, std::filesystem::path>, SteamWorkshopError> validate_workshop_library_pair(
    std::uint32_t app_id, const std::filesystem::path& content_root, const std::filesystem::path& manifest_path);

// Checks the pair exists and is well formed, then reads its manifest.
std::expected<WorkshopLibraryPair, SteamWorkshopError> load_workshop_library_pair(std::uint32_t app_id,
                                                                                  const std::filesystem::path& content_root,
                                                                                  const std::filesystem::path& manifest_path);

// <library>/steamapps/workshop/content/<app id> and <library>/steamapps/workshop/appworkshop_<app id>.acf.
std::filesystem::path workshop_content_root(const std::filesystem::path& library, std::uint32_t app_id);
std::filesystem::path workshop_manifest_path(const std::filesystem::path& library, std::uint32_t app_id);

}  // namespace kelm::playset::steam
