/*
 * Checks the configured paths against the file system and turns each outcome into a finding with a
 * key, a message and a level. The Steam and Paradox paths share one helper, while game paths are
 * handled in a loop because one game also has its folder contents checked. Findings come in a
 * fixed order: Steam, Paradox data, then games by key. Problems are returned as findings, so one
 * bad path does not stop the remaining checks.
 */
#include "kelm/input/config/config_validation.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/config/config.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::input::config {
namespace {

using Level = ConfigValidationLevel;

// Any kind of entry counts; a path whose metadata cannot be read does not.
bool reachable(const std::filesystem::path& path) {
  // status follows links and sets the error code for a missing target too, so a dangling link
  // counts as unreachable.
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !ec;
}

std::string path_text(const std::filesystem::path& path) { return util::to_lossy_utf8(path.native()); }

// The views do not own their text; the callers here pass string literals, which outlive every use.
struct PathTexts {
  std::string_view unset;
  std::string_view missing;    // followed by the path
  std::string_view available;  // followed by the path
};

// Unset is only a warning, while a path that is set but unreachable is an error. With a Steam path
// of "/x" that is missing, the message is "Steam path does not exist: /x".
ConfigValidationIssue path_finding(std::string key, const std::optional<std::filesystem::path>& path, const PathTexts& texts) {
  if (!path) return {std::move(key), std::string(texts.unset), Level::Warn};
  if (!reachable(*path)) return {std::move(key), fmt::format("{}: {}", texts.missing, path_text(*path)), Level::Error};
  return {std::move(key), fmt::format("{}: {}", texts.available, path_text(*path)), Level::Ok};
}

}  // namespace

std::string_view level_text(ConfigValidationLevel level) {
  switch (level) {
    case Level::Ok: return "OK";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  // Reached only by a value outside the enumerators, which is shown as the most severe level.
  return "ERROR";
}

std::vector<ConfigValidationIssue> Config::validate() const {
  std::vector<ConfigValidationIssue> findings;
  findings.push_back(path_finding("steam_root_path", steam_root_path,
                                  {"Steam path is not set; automatic Workshop mod discovery may fail",
                                   "Steam path does not exist", "Steam path is available"}));
  findings.push_back(path_finding("paradox_data_path", paradox_data_path,
                                  {"Paradox data directory is not set; local mod resolution may fail",
                                   "Paradox data directory does not exist", "Paradox data directory is available"}));
  for (const auto& [game, path] : game_path) {
    // Reachability is tested before the folder check, so a missing eu4 path gives one finding,
    // about its absence. Other game keys are tested for reachability alone.
    const bool found = reachable(path);
    std::string key = fmt::format("game_path.{}", game);
    if (!found) {
      findings.push_back(
          {std::move(key), fmt::format("game {} path does not exist: {}", game, path_text(path)), Level::Error});
    } else if (game == kelm::game::eu4::base::snapshot::kGameId &&
               kelm::game::eu4::base::snapshot::game_folder_problem(path)) {
      findings.push_back({std::move(key),
                          fmt::format("game {} path is not a game folder: {}; expected the EU4 game folder, the one "
                                      "holding common, events and map",
                                      game, path_text(path)),
                          Level::Error});
    } else {
      findings.push_back(
          {std::move(key), fmt::format("game {} path is available: {}", game, path_text(path)), Level::Ok});
    }
  }
  // With nothing configured at all, the result is three warnings: one for each unset path and this
  // one.
  if (game_path.empty()) findings.push_back({"game_path", "no game install paths are configured", Level::Warn});
  return findings;
}

}  // namespace kelm::input::config
