/*
 * Reads Steam ids and Workshop install identities from TOML nodes, checking a record against a
 * field table and returning the first failure to the caller.
 */
#include "kelm/playset/steam/steam_toml.h"

#include <optional>

#include "kelm/util/expected.h"

namespace kelm::playset::steam {
namespace {

namespace toml = platform::toml;

// The order is part of the contract: the switch in read_workshop_install_identity selects fields
// by their index here, so moving or adding an entry means changing its cases as well.
constexpr toml::FieldSpec kIdentityFields[] = {
    {"app_id", {}, true}, {"workshop_id", {}, true}, {"manifest_id", {}, true}};
constexpr toml::RecordSpec kIdentity{"WorkshopInstallIdentity", kIdentityFields};

}  // namespace

toml::Read<SteamId> read_steam_id(toml::Node node) {
  const std::string text = KELM_TRY(toml::read_string(node));
  auto id = SteamId::from_str(text);
  // The id's own error knows nothing of the document, so it is tied to the node it came from.
  if (!id) return std::unexpected(toml::error_at(node, std::move(id.error())));
  return std::move(*id);
}

toml::Read<WorkshopInstallIdentity> read_workshop_install_identity(toml::Node node) {
  std::uint32_t app_id = 0;
  // SteamId has no default constructor, so the ids wait in optionals until the callback fills
  // them.
  std::optional<SteamId> workshop_id;
  std::optional<SteamId> manifest_id;
  KELM_TRY_VOID(toml::read_record(node, kIdentity, [&](std::size_t field, toml::Node value) -> toml::Read<void> {
    switch (field) {
      case 0: app_id = KELM_TRY(toml::read_u32(value)); break;
      case 1: workshop_id = KELM_TRY(read_steam_id(value)); break;
      case 2: manifest_id = KELM_TRY(read_steam_id(value)); break;
    }
    return {};
  }));
  // The three fields are required, so a record read without error has them.
  return WorkshopInstallIdentity{app_id, std::move(*workshop_id), std::move(*manifest_id)};
}

}  // namespace kelm::playset::steam
