/*
 * Walks the data root two levels deep, game directories and then version directories, and builds
 * one entry from each metadata.json it finds. The entries are sorted once the walk is over,
 * because directory order is up to the system. A separate step turns such a list into JSON text
 * and touches no file.
 */
#include "kelm/game/eu4/base/snapshot/listing.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/installed_identity.h"
#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/platform/fs/error.h"
#include "kelm/util/expected.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

// The raw code goes through the platform's error type so that the message ends with the system's
// own wording.
std::string read_dir_error(const std::filesystem::path& dir, const std::error_code& ec) {
  return fmt::format("failed to read base data directory {}: {}", dir.string(),
                     platform::fs::fs_error(platform::fs::FsOp::Read, dir, ec.value()).os_text());
}

// The entries of one directory in the order the system yields them.
std::expected<std::vector<std::filesystem::path>, std::string> directory_entries(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // Only a failure to open the directory is an error; a failure later in the walk keeps the paths
  // gathered so far.
  if (ec) return std::unexpected(read_dir_error(dir, ec));
  std::vector<std::filesystem::path> paths;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read ends the walk of this directory's rest
    paths.push_back(it->path());
  }
  return paths;
}

// Only the end of the last path component counts: `x/1.2.staging` matches, `x.staging/1.2` does
// not.
bool is_staging(const std::filesystem::path& path) { return path.filename().string().ends_with(".staging"); }

}  // namespace

std::expected<std::vector<InstalledBaseDataEntry>, std::string> list_installed_base_data() {
  const std::filesystem::path root = data_root();
  std::error_code ec;
  const auto status = std::filesystem::status(root, ec);
  // A root that is missing, or whose status cannot be had, gives an empty list and not an error.
  if (ec || !std::filesystem::exists(status)) return std::vector<InstalledBaseDataEntry>{};
  std::vector<InstalledBaseDataEntry> entries;
  for (const auto& game_dir : KELM_TRY(directory_entries(root))) {
    // Stray files beside the game directories are passed over. `ec` is there to keep the call from
    // throwing; a failed query counts as "not a directory".
    if (!std::filesystem::is_directory(game_dir, ec)) continue;
    for (const auto& version_dir : KELM_TRY(directory_entries(game_dir))) {
      if (is_staging(version_dir)) continue;  // an interrupted installation's leftovers
      const auto metadata_path = version_dir / "metadata.json";
      // A version directory without metadata.json is skipped, while one whose metadata.json cannot
      // be read ends the listing with that error.
      if (!std::filesystem::is_regular_file(metadata_path, ec)) continue;
      InstalledBaseDataMetadata m = KELM_TRY(read_installed_metadata(metadata_path));
      // The install path is the directory found by the walk, not something the metadata states.
      entries.push_back(InstalledBaseDataEntry{std::move(m.snapshot_format_version), std::move(m.game),
                                               std::move(m.game_version), std::move(m.analysis_rules_version),
                                               std::move(m.generated_by_cli_version), m.source, version_dir,
                                               std::move(m.asset_name), std::move(m.sha256)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Versions compare as text, so "1.10" comes before "1.9". Entries equal in both keys keep the
    // order of the walk.
    return std::tie(a.game, a.game_version) < std::tie(b.game, b.game_version);
  });
  return entries;
}

std::expected<std::string, std::string> installed_base_data_json(const std::vector<InstalledBaseDataEntry>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const InstalledBaseDataEntry& e : entries) {
    const std::string& path = e.install_path.native();
    // Checked before the writer sees the path, so that the caller gets this message and not the
    // JSON writer's.
    if (!util::is_valid_utf8(path)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["snapshot_format_version"] = e.snapshot_format_version;
    entry["game"] = e.game;
    entry["game_version"] = e.game_version;
    entry["analysis_rules_version"] = e.analysis_rules_version;
    entry["generated_by_cli_version"] = e.generated_by_cli_version;
    entry["source"] = base_data_source_json_name(e.source);
    entry["install_path"] = path;
    // An absent value leaves the key out altogether; it is not written as null.
    if (e.asset_name) entry["asset_name"] = *e.asset_name;
    if (e.sha256) entry["sha256"] = *e.sha256;
    list.push_back(std::move(entry));
  }
  return pretty_json_text(list);
}

}  // namespace kelm::game::eu4::base::snapshot
