#pragma once
// kelm-data-manifest.json: the list of snapshots one release publishes, written by the data
// build for a release directory and read by the downloader.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::base::snapshot {

inline constexpr std::string_view kReleaseManifestFileName = "kelm-data-manifest.json";

struct ReleaseDataAsset {
  std::string game;
  std::string game_version;  // as the game reports it, not sanitised
  std::string analysis_rules_version;
  std::string asset_name;
  std::string sha256;
  friend bool operator==(const ReleaseDataAsset&, const ReleaseDataAsset&) = default;
};

struct ReleaseDataManifest {
  std::string snapshot_format_version;  // empty when the file has none
  std::string cli_tag;
  std::vector<ReleaseDataAsset> assets;  // in file order
  friend bool operator==(const ReleaseDataManifest&, const ReleaseDataManifest&) = default;
};

std::expected<std::string, std::string> serialize_release_manifest(const ReleaseDataManifest& manifest);

// Reading rules as for metadata.json: unknown keys skipped at both levels, duplicates and
// missing required keys refused, messages ending "at line {} column {}".
std::expected<ReleaseDataManifest, std::string> parse_release_manifest(std::string_view text);

}  // namespace kelm::game::eu4::base::snapshot
