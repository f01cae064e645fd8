#pragma once
// The files one release publishes for a built snapshot: the asset (the encoded bytes under
// their release name), kelm-data-manifest.json listing it, and coverage.json.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kelm::game::eu4::base::snapshot {

struct ReleaseArtifacts {
  std::filesystem::path asset;
  std::filesystem::path manifest;
  std::filesystem::path coverage;
  std::string asset_name;
  std::string sha256;
};

// An existing manifest in the directory is replaced, not extended.
std::expected<ReleaseArtifacts, std::string> write_release_artifacts(std::span<const std::uint8_t> bytes,
                                                                     const std::filesystem::path& output_dir,
                                                                     std::string_view release_tag);

}  // namespace kelm::game::eu4::base::snapshot
