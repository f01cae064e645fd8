#include "kelm_lsp/workspace/workspace_scan.h"

#include "kelm/game/eu4/script/localisation/localisation_files.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/cache_store/file_walk.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <system_error>

namespace kelm_lsp {
namespace {

namespace fs = std::filesystem;
using kelm::platform::cache_store::walk_regular_files;

constexpr std::string_view kScriptDirectories[] = {
    "events",
    "decisions",
    "missions",
    "common/scripted_effects",
    "common/scripted_triggers",
    "common/diplomatic_actions",
    "common/triggered_modifiers",
    "common/defines",
    "common/country_tags",
    "common/cultures",
    "customizable_localization",
    "interface",
    "common/interface",
    "gfx",
};
// Indexed for what `kelm check` reads of them: the modifiers that effects and triggers name (a
// parliament issue in force is one), which navigation finds there, the calls the on_actions
// make, and the localisation keys the rules require of the definitions. Their other diagnostics
// wait until a file is opened.
constexpr std::string_view kNavigationOnlyDirectories[] = {
    "common/event_modifiers",
    "common/static_modifiers",
    "common/province_triggered_modifiers",
    "common/parliament_issues",
    "common/on_actions",
    "common/opinion_modifiers",
    "common/factions",
    "common/new_diplomatic_actions",
};
constexpr std::string_view kGraphicalCultureTypes = "common/graphicalculturetype.txt";
constexpr std::string_view kLocalisationDirectories[] = {"localisation", "common/localisation"};
// Where the game lists the names that script may use as keys (provinces, areas, trade nodes,
// buildings, advisor types...); the rules tell which of their files do (type_list_files.h).
constexpr std::string_view kTypeListDirectories[] = {"common", "map"};

// The fixed relative paths above are valid game paths.
fs::path under(const fs::path& root, std::string_view relative) {
  return kelm::model::game_path::GamePath::parse(relative).value().to_physical(root);
}

bool is_script_file(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto extension = kelm::platform::cache_store::file_extension(name);
  if (!extension || extension->size() != 3) return false;
  std::string lower(*extension);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return lower == "txt" || lower == "lua";
}

std::string walk_error_text(const fs::path& where, const std::error_code& ec) {
  return fmt::format("{}: {}", where.string(), ec.message());
}

bool is_under(std::string_view relative, std::string_view directory) {
  return relative.starts_with(directory) && relative.size() > directory.size() && relative[directory.size()] == '/';
}

void collect_scripts(const fs::path& root, std::vector<fs::path>& out, std::vector<std::string>& warnings) {
  std::vector<std::string_view> directories(std::begin(kScriptDirectories), std::end(kScriptDirectories));
  directories.insert(directories.end(), std::begin(kNavigationOnlyDirectories), std::end(kNavigationOnlyDirectories));
  for (const std::string_view relative : directories) {
    const fs::path dir = under(root, relative);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    walk_regular_files(
        dir,
        [&](const fs::path& file) {
          if (is_script_file(file)) out.push_back(file);
        },
        [&](const fs::path& where, const std::error_code& error) {
          warnings.push_back(fmt::format("kelm lsp: not indexing under {}: {}", root.string(), walk_error_text(where, error)));
        });
  }
  const fs::path graphical = under(root, kGraphicalCultureTypes);
  std::error_code ec;
  if (fs::is_regular_file(graphical, ec)) out.push_back(graphical);
  std::ranges::sort(out);  // path order is component by component
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Only the localisation directories are entered, and links below the root are not followed,
// so a directory of them that is a link is left alone.
void collect_localisation(const fs::path& root, std::vector<fs::path>& out, std::vector<std::string>& warnings) {
  const auto warn = [&](const fs::path& where, const std::error_code& error) {
    warnings.push_back(
        fmt::format("kelm lsp: not indexing localisation under {}: {}", root.string(), walk_error_text(where, error)));
  };
  for (const std::string_view relative : kLocalisationDirectories) {
    const fs::path dir = under(root, relative);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(dir, ec);
    if (ec) {
      if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) warn(dir, ec);
      continue;
    }
    if (!fs::is_directory(status)) continue;
    walk_regular_files(
        dir,
        [&](const fs::path& file) {
          if (kelm::game::eu4::script::localisation::has_localisation_extension(file)) out.push_back(file);
        },
        warn);
  }
}

bool under_script_directory(const fs::path& root, const fs::path& file) {
  const std::string relative = file.lexically_relative(root).generic_string();
  const auto under_any = [&](const auto& directories) {
    return std::ranges::any_of(directories, [&](std::string_view directory) { return is_under(relative, directory); });
  };
  return under_any(kScriptDirectories) || under_any(kNavigationOnlyDirectories);
}

void collect_type_lists(const fs::path& root, std::vector<fs::path>& out) {
  std::error_code ec;
  for (const std::string_view relative : kTypeListDirectories) {
    const fs::path dir = under(root, relative);
    if (!fs::is_directory(dir, ec)) continue;
    // A directory that cannot be read only leaves its names unknown.
    walk_regular_files(
        dir,
        [&](const fs::path& file) {
          if (is_script_file(file) && !under_script_directory(root, file)) out.push_back(file);
        },
        [](const fs::path&, const std::error_code&) {});
  }
  std::ranges::sort(out);
}

}  // namespace

bool indexed_for_navigation_only(std::string_view game_path) {
  return std::ranges::any_of(kNavigationOnlyDirectories,
                             [&](std::string_view directory) { return is_under(game_path, directory); });
}

TargetFiles scan_target_files(const fs::path& root, std::vector<std::string>& warnings) {
  TargetFiles files;
  collect_scripts(root, files.scripts, warnings);
  collect_localisation(root, files.localisation, warnings);
  collect_type_lists(root, files.type_lists);
  return files;
}

}  // namespace kelm_lsp
