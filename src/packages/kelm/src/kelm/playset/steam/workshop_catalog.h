#pragma once
// The Workshop items of one app across the Steam libraries: every validated library pair in
// library order, and the lookups that say which installed item a Workshop id names.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/playset/steam/steam_id.h"
#include "kelm/playset/steam/workshop_error.h"
#include "kelm/playset/steam/workshop_library.h"
#include "kelm/playset/steam/workshop_manifest.h"

namespace kelm::playset::steam {

class SteamWorkshopCatalog {
 public:
  // Every library of the installation at `steam_root` that has a content root for the app.
  static std::expected<SteamWorkshopCatalog, SteamWorkshopError> discover_from_steam_root(
      const std::filesystem::path& steam_root, std::uint32_t app_id);
  // A catalogue over explicit (content root, manifest) pairs.
  static std::expected<SteamWorkshopCatalog, SteamWorkshopError> from_library_pairs(
      std::uint32_t app_id, const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs);

  // The item with this id, if one library lists it; an error when several do.
  std::expected<const InstalledWorkshopItem*, SteamWorkshopError> item(const SteamId& workshop_id) const;
  // The item, downloaded and with its content directory in place below its content root.
  std::expected<const InstalledWorkshopItem*, SteamWorkshopError> require_item(const SteamId& workshop_id) const;

  const std::vector<WorkshopLibraryPair>& pairs() const { return pairs_; }
  std::uint32_t app_id() const { return app_id_; }

 private:
  SteamWorkshopCatalog(std::vector<WorkshopLibraryPair> pairs, std::uint32_t app_id)
      : pairs_(std::move(pairs)), app_id_(app_id) {}

  std::vector<WorkshopLibraryPair> pairs_;  // never empty
  std::uint32_t app_id_ = 0;
};

// The directory of a Workshop item in the first library that has it, by a plain search (no
// manifest read, no link check); none for an id that is not a single plain path component.
std::optional<std::filesystem::path> steam_workshop_mod_path(const std::filesystem::path& steam_root, std::uint32_t app_id,
                                                             std::string_view workshop_id);
std::optional<std::filesystem::path> find_workshop_item_dir(const std::vector<std::filesystem::path>& libraries,
                                                            std::uint32_t app_id, std::string_view workshop_id);

}  // namespace kelm::playset::steam
