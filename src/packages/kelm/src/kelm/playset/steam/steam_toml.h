#pragma once
// Steam ids and Workshop identities as TOML values: an id is a string that must be a
// canonical Steam id; an identity is a table (or an array of its three values in order).

#include "kelm/platform/toml/binder.h"
#include "kelm/playset/steam/steam_id.h"
#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::playset::steam {

// A string value through `SteamId::from_str`; its error is reported at the value.
platform::toml::Read<SteamId> read_steam_id(platform::toml::Node node);

// { app_id = 236850, workshop_id = "…", manifest_id = "…" }, or [236850, "…", "…"].
platform::toml::Read<WorkshopInstallIdentity> read_workshop_install_identity(platform::toml::Node node);

}  // namespace kelm::playset::steam
