/*
 * Turns a release tag and a game version into an installed snapshot through two requests under one
 * base address: first the manifest, then the asset it names. Each step returns early with its own
 * message, and nothing is installed before the last call, so an earlier failure leaves the present
 * installation as it was. What the manifest says about the asset travels on as expectations that
 * install_encoded_snapshot holds the downloaded bytes to.
 */
#include "kelm/game/eu4/base/snapshot/download.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/install.h"
#include "kelm/game/eu4/base/snapshot/release_manifest.h"
#include "kelm/platform/dirs/dirs.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

constexpr std::string_view kGameId = "eu4";

std::string request_url(std::string_view base, std::string_view file) { return fmt::format("{}/{}", base, file); }

}  // namespace

// A configured base replaces both the endpoint and the tag, so the tag then plays no part in the
// address. Trailing slashes go because request_url puts in its own: "host/data//" becomes
// "host/data".
std::string release_base_url(std::string_view release_tag) {
  if (auto configured = platform::dirs::env_text("KELM_DATA_RELEASE_BASE_URL")) {
    std::string base = std::move(*configured);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return fmt::format("{}/{}", KELM_DATA_RELEASE_ENDPOINT, release_tag);
}

// The ranges are spelled out instead of using the character functions of the C library, so the
// locale cannot widen them. "a/b" and ".." fail; "a..b" passes, since without a slash it is still
// one path component.
bool is_plain_asset_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::expected<InstalledBaseSnapshot, std::string> install_snapshot_from_release(
    const profile::Eu4&, std::string_view game_version, const std::optional<std::string>& release_tag,
    const ReleaseDownloadOptions& options) {
  const std::string tag = release_tag ? *release_tag : default_release_tag();
  const std::string base = release_base_url(tag);

  const std::string manifest_url = request_url(base, kReleaseManifestFileName);
  auto manifest_bytes = platform::http::http_get(manifest_url, options.manifest);
  if (!manifest_bytes)
    return std::unexpected(fmt::format("failed to download release manifest {}: {}", manifest_url,
                                       manifest_bytes.error()));
  auto manifest = parse_release_manifest(
      std::string_view(reinterpret_cast<const char*>(manifest_bytes->data()), manifest_bytes->size()));
  if (!manifest)
    return std::unexpected(fmt::format("failed to parse release manifest {}: {}", manifest_url, manifest.error()));
  // Checked before an asset is picked, so a release in another format costs only the small
  // manifest request.
  if (manifest->snapshot_format_version != kSnapshotFormatVersion)
    return std::unexpected(fmt::format("release manifest snapshot format mismatch: expected {}, found {}",
                                       kSnapshotFormatVersion, manifest->snapshot_format_version));

  // Versions are compared as plain text, so "1.37" does not match "1.37.0". If two entries match,
  // the first one wins.
  const auto asset = std::find_if(manifest->assets.begin(), manifest->assets.end(), [&](const ReleaseDataAsset& a) {
    return a.game == kGameId && a.game_version == game_version;
  });
  if (asset == manifest->assets.end())
    return std::unexpected(fmt::format("release {} does not contain a base data asset for {} {}", tag, kGameId,
                                       game_version));
  // The name becomes part of a URL and of the installed metadata: refuse anything but a file name.
  if (!is_plain_asset_name(asset->asset_name))
    return std::unexpected(fmt::format("release {} names an unsafe base data asset `{}`", tag, asset->asset_name));

  const std::string asset_url = request_url(base, asset->asset_name);
  auto bytes = platform::http::http_get(asset_url, options.asset);
  if (!bytes) return std::unexpected(fmt::format("failed to download base data asset {}: {}", asset_url, bytes.error()));

  // Game and version come from the request, rules version and digest from the manifest. An entry
  // that points at another version's bytes therefore fails during verification.
  EncodedSnapshotExpectations expectations{std::string(kGameId), std::string(game_version),
                                           asset->analysis_rules_version, asset->sha256};
  return install_encoded_snapshot(*bytes, BaseDataSource::Download, asset->asset_name, expectations);
}

}  // namespace kelm::game::eu4::base::snapshot
