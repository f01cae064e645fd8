#pragma once
// The identity of an installed Workshop item as the Steam client records it.

#include <cstdint>

#include "playset/steam/steam_id.h"

namespace kelm::playset::steam {

struct WorkshopInstallIdentity {
  std::uint32_t app_id = 0;
  SteamId workshop_id;
  SteamId manifest_id;

  friend bool operator==(const WorkshopInstallIdentity&, const WorkshopInstallIdentity&) = default;
};

}  // namespace kelm::playset::steam
