/*
 * Collects the localisation files of a mod or game: one path walks a root on disk, the other takes
 * a list of game paths and reads the matching files. Listed paths pass the loadable, directory and
 * extension tests before a file is opened. The definitions and duplicates of all files are then
 * moved into one result and sorted. The walk uses a looser directory test than the list, because
 * it must also accept the parent directories on the way down.
 */
#include "kelm/game/eu4/script/localisation/localisation_files.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "kelm/game/eu4/profile/eu4.h"
#include "kelm/game/eu4/script/localisation/localisation_file.h"
#include "kelm/game/eu4/script/path_order.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::script::localisation {
namespace {

using model::semantic::LocalisationDefinition;

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_localisation_extension(std::string_view extension) {
  return equals_ignore_ascii_case(extension, "yml") || equals_ignore_ascii_case(extension, "yaml");
}

// Whether `components` lies along "localisation" or "common/localisation" for as many
// components as both have.
bool agrees_with_localisation_dirs(const std::vector<std::string>& components) {
  static constexpr std::array<std::string_view, 1> kDirect = {"localisation"};
  static constexpr std::array<std::string_view, 2> kCommon = {"common", "localisation"};
  const auto agrees = [&](std::span<const std::string_view> dirs) {
    // Only the components both lists have are compared. "common" alone passes, so the walk can
    // enter it, while "common/ideas" fails at the second component; an empty list passes too.
    const std::size_t n = std::min(dirs.size(), components.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (components[i] != dirs[i]) return false;
    }
    return true;
  };
  return agrees(kDirect) || agrees(kCommon);
}

// Below "localisation" or "common/localisation" (exact case) with at least one more component.
bool is_under_localisation_dirs(const std::vector<std::string_view>& components) {
  if (components.size() >= 2 && components[0] == "localisation") return true;
  return components.size() >= 3 && components[0] == "common" && components[1] == "localisation";
}

}  // namespace

bool has_localisation_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // The last dot decides, so "a.yml.bak" has the extension "bak". A trailing dot gives an empty
  // extension, which matches neither name.
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return util::is_valid_utf8(extension) && is_localisation_extension(extension);
}

std::vector<profile::WalkEntry> walk_localisation_files(const std::filesystem::path& root) {
  return profile::walk_directory_tree(root, [](const std::vector<std::string>& components, bool) {
    return agrees_with_localisation_dirs(components);
  });
}

std::vector<LocalisationDefinition> localisation_definitions_in_files(std::string_view mod_id,
                                                                      const std::filesystem::path& mod_root,
                                                                      std::span<const model::game_path::GamePathBuf> paths) {
  // Costs as much as the full call: the duplicates are gathered and sorted too, then discarded.
  return localisation_records_in_files(mod_id, mod_root, paths).definitions;
}

LocalisationRecords localisation_records_in_files(std::string_view mod_id, const std::filesystem::path& mod_root,
                                                  std::span<const model::game_path::GamePathBuf> paths) {
  LocalisationRecords out;
  for (const auto& path : paths) {
    const model::game_path::GamePath game_path = path;
    // An input filter without ignore patterns accepts exactly the loadable content paths.
    if (!profile::Eu4::is_loadable_content_path(game_path)) continue;
    // Directory names must match in case but the extension need not: "localisation/A.YML" is read,
    // "Localisation/a.yml" is skipped.
    if (!is_under_localisation_dirs(game_path.components())) continue;
    const auto extension = game_path.extension();
    if (!extension || !is_localisation_extension(*extension)) continue;
    // The issues in `parsed` are not carried over, so a caller that needs read failures or invalid
    // entries must load the file itself.
    ParsedLocalisation parsed = load_localisation_file(mod_id, game_path.to_physical(mod_root), game_path.as_str());
    std::ranges::move(parsed.definitions, std::back_inserter(out.definitions));
    std::ranges::move(parsed.duplicates, std::back_inserter(out.duplicates));
  }
  std::ranges::stable_sort(out.definitions, [](const LocalisationDefinition& a, const LocalisationDefinition& b) {
    if (const auto c = compare_path_components(a.path, b.path); c != 0) return c < 0;
    return std::tie(a.line, a.column, a.key, a.mod_id) < std::tie(b.line, b.column, b.key, b.mod_id);
  });
  // Unique only drops equal neighbours, so it has to follow the sort. Repeats arise, for example,
  // when `paths` lists the same file twice.
  out.definitions.erase(std::ranges::unique(out.definitions).begin(), out.definitions.end());
  // Compares paths alone: the reader delivers the duplicates of a file in line order, and the
  // stable sort keeps that order within each path.
  std::ranges::stable_sort(out.duplicates, [](const model::semantic::LocalisationDuplicate& a,
                                              const model::semantic::LocalisationDuplicate& b) {
    return compare_path_components(a.path, b.path) < 0;
  });
  return out;
}

}  // namespace kelm::game::eu4::script::localisation
