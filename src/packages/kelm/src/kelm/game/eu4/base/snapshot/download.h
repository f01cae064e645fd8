#pragma once
// Installing a released snapshot: the release manifest of a tag is fetched, the asset of the
// requested game version picked and downloaded whole, and the bytes handed to the common
// install step, which proves them against the manifest before the lock is taken.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/game/eu4/base/snapshot/installed_identity.h"
#include "kelm/game/eu4/profile/eu4.h"
#include "kelm/platform/http/http_get.h"

namespace kelm::game::eu4::base::snapshot {

// Limits of the two requests; tests shorten them.
struct ReleaseDownloadOptions {
  platform::http::HttpGetOptions manifest{.max_body_bytes = std::uint64_t{1} << 20};
  platform::http::HttpGetOptions asset{.max_body_bytes = std::uint64_t{1} << 30};
};

// `KELM_DATA_RELEASE_BASE_URL` without trailing slashes, else the default endpoint of the tag.
std::string release_base_url(std::string_view release_tag);

// A plain file name: [A-Za-z0-9._-], not empty, no leading dot.
bool is_plain_asset_name(std::string_view name);

std::expected<InstalledBaseSnapshot, std::string> install_snapshot_from_release(
    const profile::Eu4& game, std::string_view game_version, const std::optional<std::string>& release_tag,
    const ReleaseDownloadOptions& options = {});

}  // namespace kelm::game::eu4::base::snapshot
