/*
 * Checks that a WorkshopInstallIdentity can be read from TOML as a table or as an array, and that
 * bad values give exact messages. Both tests go through `read_holder`, which reads a small
 * document and passes its one value to the reader under test.
 */
#include "kelm/playset/steam/steam_toml.h"

#include <gtest/gtest.h>

#include <optional>

namespace kelm::playset::steam {
namespace {

namespace toml = platform::toml;

constexpr toml::FieldSpec kFields[] = {{"identity", {}, true}};
constexpr toml::RecordSpec kHolder{"Holder", kFields};

// A TOML document is a table at its root, so the identity needs a key to sit under; without one
// the array form could not be written at all.
toml::Read<WorkshopInstallIdentity> read_holder(std::string_view text) {
  return toml::read_document<WorkshopInstallIdentity>(text, [](toml::Node root) -> toml::Read<WorkshopInstallIdentity> {
    // Empty until the callback below has run for `identity`. The final unwrap relies on that, and
    // each document in these tests has the key.
    std::optional<WorkshopInstallIdentity> out;
    auto ok = toml::read_record(root, kHolder, [&](std::size_t, toml::Node value) -> toml::Read<void> {
      auto identity = read_workshop_install_identity(value);
      if (!identity) return std::unexpected(std::move(identity.error()));
      out = std::move(*identity);
      return {};
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return std::move(*out);
  });
}

TEST(SteamToml, IdentityAsTableOrArray) {
  // In the array form the position decides the field: app id, Workshop id, then manifest id.
  const auto expected = WorkshopInstallIdentity{236850, *SteamId::from_str("123"), *SteamId::from_str("456")};
  EXPECT_EQ(read_holder("identity = { app_id = 236850, workshop_id = '123', manifest_id = '456' }").value(), expected);
  EXPECT_EQ(read_holder("identity = [236850, '123', '456']").value(), expected);
}

TEST(SteamToml, Refusals) {
  // Ids must be quoted: `'123'` is accepted above, but the bare integer 123 is refused. The
  // message for `'0123'` is SteamId's own, passed on unchanged. The last case is 2^32, one more
  // than a u32 can hold.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"identity = [236850, '123']", "invalid length 2, expected struct WorkshopInstallIdentity with 3 elements"},
      {"identity = { app_id = 236850, workshop_id = '0123', manifest_id = '1' }",
       "Steam 64-bit id 0123 is not canonical decimal"},
      {"identity = { app_id = 236850, workshop_id = 123, manifest_id = '1' }",
       "invalid type: integer `123`, expected a string"},
      {"identity = { app_id = 236850, workshop_id = '1' }", "missing field `manifest_id`"},
      {"identity = { app_id = 4294967296, workshop_id = '1', manifest_id = '1' }",
       "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& c : cases) {
    auto read = read_holder(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
    EXPECT_TRUE(read.error().range()) << c.text;  // reported at the value, with its line
  }
}

}  // namespace
}  // namespace kelm::playset::steam
