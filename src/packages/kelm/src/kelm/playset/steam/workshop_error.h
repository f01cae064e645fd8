#pragma once
// The error of every Steam Workshop operation: which check failed, with the paths and ids it
// concerns. Paths are shown in lossy UTF-8.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelm::playset::steam {

struct SteamWorkshopError {
  enum class Kind : std::uint8_t {
    Discovery,
    NoContentRoot,
    ContentRootNotDirectory,
    ManifestMissing,
    NoLibraryPairs,
    DuplicateLibraryPair,
    InvalidLibraryPair,
    SymlinkComponent,
    ManifestRead,
    InvalidManifest,
    ManifestAppMismatch,
    ItemAbsent,
    ItemNotDownloaded,
    ItemDirectoryMissing,
    ItemInspectFailed,
    ItemOutsideContentRoot,
    ItemInMultipleLibraries,
  };

  Kind kind = Kind::Discovery;
  // Only the fields a kind names are set.
  std::string message;  // Discovery, InvalidManifest; the reason of InvalidLibraryPair
  std::string io;       // the system error's text
  std::uint32_t app_id = 0;
  std::uint32_t found_app_id = 0;  // ManifestAppMismatch: the manifest's value (app_id is the expected one)
  std::string workshop_id;
  std::filesystem::path steam_root;
  std::filesystem::path content_root;
  std::filesystem::path manifest;
  std::filesystem::path path;  // SymlinkComponent, ItemDirectoryMissing, ItemInspectFailed; resolved path of ItemOutsideContentRoot
  std::vector<std::filesystem::path> manifests;  // ItemInMultipleLibraries, in library order

  std::string display() const;

  static SteamWorkshopError discovery(std::string message);
  static SteamWorkshopError no_content_root(std::uint32_t app_id, std::filesystem::path steam_root);
  static SteamWorkshopError content_root_not_directory(std::filesystem::path content_root);
  static SteamWorkshopError manifest_missing(std::filesystem::path content_root, std::filesystem::path manifest);
  static SteamWorkshopError no_library_pairs(std::uint32_t app_id);
  static SteamWorkshopError duplicate_library_pair(std::filesystem::path content_root, std::filesystem::path manifest);
  static SteamWorkshopError invalid_library_pair(std::filesystem::path content_root, std::filesystem::path manifest,
                                                 std::string reason);
  static SteamWorkshopError symlink_component(std::filesystem::path path);
  static SteamWorkshopError manifest_read(std::filesystem::path manifest, std::string io);
  static SteamWorkshopError invalid_manifest(std::filesystem::path manifest, std::string message);
  static SteamWorkshopError manifest_app_mismatch(std::filesystem::path manifest, std::uint32_t found, std::uint32_t expected);
  static SteamWorkshopError item_absent(std::uint32_t app_id, std::string workshop_id);
  static SteamWorkshopError item_not_downloaded(std::string workshop_id, std::filesystem::path manifest);
  static SteamWorkshopError item_directory_missing(std::string workshop_id, std::filesystem::path path);
  static SteamWorkshopError item_inspect_failed(std::string workshop_id, std::filesystem::path path, std::string io);
  static SteamWorkshopError item_outside_content_root(std::string workshop_id, std::filesystem::path content_root,
                                                      std::filesystem::path resolved);
  static SteamWorkshopError item_in_multiple_libraries(std::uint32_t app_id, std::string workshop_id,
                                                       std::vector<std::filesystem::path> manifests);
};

// A path as text for messages: its bytes as UTF-8, invalid sequences shown as U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace kelm::playset::steam
