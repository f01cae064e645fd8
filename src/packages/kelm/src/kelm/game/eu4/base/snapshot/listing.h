#pragma once
// What is installed under the data root, read from each install directory's metadata.json. It
// only reads: no lock, no digest, no decoding; the identity check guards any use of the data.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/bundle_files.h"

namespace kelm::game::eu4::base::snapshot {

struct InstalledBaseDataEntry {
  std::string snapshot_format_version;
  std::string game;
  std::string game_version;
  std::string analysis_rules_version;
  std::string generated_by_cli_version;
  BaseDataSource source = BaseDataSource::Build;
  std::filesystem::path install_path;
  std::optional<std::string> asset_name;
  std::optional<std::string> sha256;
};

// Sorted by game, then game version, as bytes; a missing data root lists nothing. One unreadable
// or corrupt metadata.json fails the whole listing.
std::expected<std::vector<InstalledBaseDataEntry>, std::string> list_installed_base_data();

// The entries as a pretty-printed JSON array; absent asset names and digests are left out.
std::expected<std::string, std::string> installed_base_data_json(const std::vector<InstalledBaseDataEntry>& entries);

}  // namespace kelm::game::eu4::base::snapshot
