#pragma once
// The identity of one installed Workshop item: which app, which item, which content revision.
// Recorded by project files and compared as a whole to notice that Steam replaced a mod.

#include <cstdint>
#include <string>

#include "kelm/playset/steam/steam_id.h"

namespace kelm::playset::steam {

struct WorkshopInstallIdentity {
  std::uint32_t app_id = 0;
  SteamId workshop_id;
  SteamId manifest_id;

  // WorkshopInstallIdentity { app_id: 236850, workshop_id: SteamId("…"), manifest_id: SteamId("…") }
  std::string debug() const;

  friend bool operator==(const WorkshopInstallIdentity&, const WorkshopInstallIdentity&) = default;
};

}  // namespace kelm::playset::steam
