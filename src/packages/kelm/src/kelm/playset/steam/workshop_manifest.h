#pragma once
// A library's Workshop manifest, steamapps/workshop/appworkshop_<app id>.acf: what the Steam
// client installed in that library, read strictly (no repeated keys, no #base directives).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>

#include "kelm/playset/steam/steam_id.h"
#include "kelm/playset/steam/workshop_error.h"
#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::playset::steam {

struct InstalledWorkshopItem {
  SteamId workshop_id;                 // never zero
  std::uint32_t app_id = 0;
  std::filesystem::path path;          // content root / id; not checked when read
  std::filesystem::path manifest_path;
  std::uint64_t size = 0;
  std::uint64_t time_updated = 0;
  std::optional<SteamId> manifest_id;  // none: listed but not downloaded ("-1")
  std::optional<SteamId> ugc_handle;

  // The item's identity; an item without a manifest id is not downloaded.
  std::expected<WorkshopInstallIdentity, SteamWorkshopError> identity() const;
};

using WorkshopItems = std::map<SteamId, InstalledWorkshopItem>;

// The items of `manifest_path` for `app_id`, each placed below `content_root`.
std::expected<WorkshopItems, SteamWorkshopError> read_workshop_manifest(std::uint32_t app_id,
                                                                        const std::filesystem::path& content_root,
                                                                        const std::filesystem::path& manifest_path);

}  // namespace kelm::playset::steam
