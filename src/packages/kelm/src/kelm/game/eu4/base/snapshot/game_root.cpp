/*
 * Finds the installed game and its version by trying short candidate lists in order, the first
 * usable entry winning. resolve_game_root_and_version chains the two searches: only the root found
 * first is asked for a version, so a configured directory that exists but yields no version does
 * not fall back to Steam. The version readers answer with three outcomes, which lets
 * detect_game_version tell a file that merely says nothing from one that is broken. The directory
 * and file checks use error codes, so a path that cannot be queried counts as absent instead of
 * throwing.
 */
#include "kelm/game/eu4/base/snapshot/game_root.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "kelm/platform/fs/file.h"
#include "kelm/platform/steam/steam.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

// Links are followed, so a link to a directory counts as one.
bool existing_directory(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

bool existing_regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// What one candidate file gave: a version, nothing usable (try the next), or a stop.
enum class Outcome { Found, Next, Stop };

// The version is filled in only together with Found; the other outcomes leave it empty.
struct CandidateResult {
  Outcome outcome = Outcome::Next;
  std::string version;
};

// An unreadable file and one that is not valid UTF-8 give the same empty result, which both
// readers below turn into Stop.
std::optional<std::string> read_utf8_text(const std::filesystem::path& p) {
  auto text = platform::fs::read_file_text(p);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// Only the first line counts: "1.37.5\r\nnotes" gives "1.37.5". A wholly empty file is a Stop,
// while a file whose first line is blank is a Next.
CandidateResult read_version_txt(const std::filesystem::path& p) {
  const auto text = read_utf8_text(p);
  if (!text || text->empty()) return {Outcome::Stop, {}};
  std::string_view line = *text;
  if (const auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  const std::string_view trimmed = util::trim_unicode_white_space(line);
  if (trimmed.empty()) return {Outcome::Next, {}};
  return {Outcome::Found, std::string(trimmed)};
}

CandidateResult read_launcher_settings(const std::filesystem::path& p) {
  const auto text = read_utf8_text(p);
  if (!text) return {Outcome::Stop, {}};
  // With exceptions off, a syntax error comes back as a discarded value, which must be tested
  // before any other use. Broken JSON stops the search; valid JSON that is not an object only
  // passes to the next candidate.
  const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return {Outcome::Stop, {}};
  if (!json.is_object()) return {Outcome::Next, {}};
  // The order of the keys is their preference. A missing, non-string or blank value falls through
  // to the next key, so a rawVersion of " " beside a version of "1.37" gives "1.37".
  for (const char* key : {"rawVersion", "version", "gameVersion"}) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) continue;
    // The trimmed view points into the parsed document, so the result has to be copied into a
    // string before this function returns.
    const std::string_view trimmed = util::trim_unicode_white_space(it->get_ref<const std::string&>());
    if (!trimmed.empty()) return {Outcome::Found, std::string(trimmed)};
  }
  return {Outcome::Next, {}};
}

}  // namespace

std::expected<std::filesystem::path, std::string> steam_app_install_dir(const std::filesystem::path& steam_root,
                                                                        std::uint32_t app_id) {
  auto root = platform::steam::SteamRoot::open(steam_root);
  if (!root) return std::unexpected(root.error().display());
  auto app = root->find_app(app_id);
  if (!app) return std::unexpected(app.error().display());
  // The lookup has two layers: the outer one tells whether it worked at all, the inner one whether
  // it found the application. Both must be tested before the path is read.
  if (!*app) return std::unexpected(fmt::format("steam app {} is not installed", app_id));
  std::filesystem::path dir = (*app)->install_path();
  if (!existing_directory(dir)) {
    return std::unexpected(fmt::format("steam app {} install directory {} does not exist", app_id,
                                       util::to_lossy_utf8(dir.native())));
  }
  return dir;
}

std::optional<std::string> game_folder_problem(const std::filesystem::path& path) {
  constexpr std::string_view kExpected = "expected the EU4 game folder, the one holding common, events and map";
  const std::string shown = util::to_lossy_utf8(path.native());
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // The status call may set the error code for a missing path too, so this test has to precede the
  // one on ec; otherwise a missing folder would be reported as unreadable.
  if (status.type() == std::filesystem::file_type::not_found)
    return fmt::format("{} does not exist; {}", shown, kExpected);
  if (ec) return fmt::format("{} cannot be read: {}; {}", shown, ec.message(), kExpected);
  if (status.type() != std::filesystem::file_type::directory) return fmt::format("{} is not a folder; {}", shown, kExpected);
  if (!std::filesystem::is_directory(path / "common", ec))
    return fmt::format("{} has no common folder; {}", shown, kExpected);
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_game_root(const GameRootSearch& search) {
  std::vector<std::filesystem::path> candidates;
  if (search.configured) candidates.push_back(*search.configured);
  if (search.steam_root) {
    // A failed Steam lookup is dropped along with its message: the caller only learns that no root
    // was found. The comparison avoids probing the same path twice when the configured directory
    // is the Steam one.
    if (auto dir = steam_app_install_dir(*search.steam_root, kSteamAppId)) {
      if (std::find(candidates.begin(), candidates.end(), *dir) == candidates.end()) candidates.push_back(*dir);
    }
  }
  for (const auto& dir : candidates) {
    if (existing_directory(dir)) return dir;
  }
  return std::nullopt;
}

std::optional<std::string> detect_game_version(const std::filesystem::path& game_root) {
  const std::filesystem::path candidates[] = {
      game_root / "launcher-settings.json",
      game_root / "launcher" / "launcher-settings.json",
      game_root / "version.txt",
  };
  // A launcher-settings.json without a usable key lets version.txt decide, but a malformed one
  // ends the search even if version.txt would have given a version. Absent files are skipped.
  for (const auto& candidate : candidates) {
    if (!existing_regular_file(candidate)) continue;
    const CandidateResult result =
        candidate.filename() == "version.txt" ? read_version_txt(candidate) : read_launcher_settings(candidate);
    if (result.outcome == Outcome::Found) return result.version;
    if (result.outcome == Outcome::Stop) return std::nullopt;
  }
  return std::nullopt;
}

// The two failures have separate messages because they need different remedies: a path setting for
// the root, a version file for the version.
std::expected<std::pair<std::filesystem::path, std::string>, std::string> resolve_game_root_and_version(
    const GameRootSearch& search) {
  auto root = resolve_game_root(search);
  if (!root) {
    return std::unexpected(fmt::format(
        "failed to locate {} base game directory; configure game_path.{} or the Steam path, or use --no-game-base",
        kGameId, kGameId));
  }
  auto version = detect_game_version(*root);
  if (!version) {
    return std::unexpected(
        fmt::format("failed to detect {} version; make sure launcher-settings.json or version.txt exists under {}",
                    kGameId, util::to_lossy_utf8(root->native())));
  }
  return std::pair{std::move(*root), std::move(*version)};
}

}  // namespace kelm::game::eu4::base::snapshot
