#pragma once
// Discovery of a Steam installation on this machine: its root, its library folders (from
// steamapps/libraryfolders.vdf) and the installed apps (steamapps/appmanifest_<id>.acf).
// The Workshop-specific checks build on this and on the KeyValues reader.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm::platform::steam {

struct SteamError {
  std::string message;
  const std::string& display() const { return message; }
};

// An installed app as its manifest records it.
struct SteamApp {
  std::uint32_t app_id = 0;
  std::string name;                    // "name", may be empty
  std::string install_dir;             // "installdir": a directory name below steamapps/common
  std::filesystem::path library;       // the library folder holding the manifest
  std::filesystem::path manifest_path; // <library>/steamapps/appmanifest_<id>.acf

  // <library>/steamapps/common/<installdir>; not checked for existence.
  std::filesystem::path install_path() const;
};

class SteamRoot {
 public:
  // A directory is a Steam root when it holds a `steamapps` directory.
  static std::expected<SteamRoot, SteamError> open(const std::filesystem::path& dir);

  const std::filesystem::path& path() const { return path_; }

  // Library folders in the order Steam lists them. Without a libraryfolders.vdf the root
  // is the only library; an unreadable or malformed file is an error.
  std::expected<std::vector<std::filesystem::path>, SteamError> library_folders() const;

  // The library that has an app manifest for `app_id` (libraries in order, the root last
  // when the list does not name it); none when no library has one; an error when the library
  // list or a present manifest cannot be read.
  std::expected<std::optional<SteamApp>, SteamError> find_app(std::uint32_t app_id) const;

 private:
  explicit SteamRoot(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

// The first of `dirs::steam_root_candidates()` that opens as a Steam root, links resolved.
std::expected<SteamRoot, SteamError> locate_steam();
// As above over explicit candidates (tests, configured roots).
std::expected<SteamRoot, SteamError> locate_steam_in(const std::vector<std::filesystem::path>& candidates);

// Reads one app manifest; `library` is recorded in the result.
std::expected<SteamApp, SteamError> read_app_manifest(const std::filesystem::path& manifest_path,
                                                      const std::filesystem::path& library);

}  // namespace kelm::platform::steam
