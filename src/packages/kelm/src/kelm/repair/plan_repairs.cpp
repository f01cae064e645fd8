/*
 * Chooses which files are to be repaired and hands them to plan_file_repairs, which does the
 * planning itself. For a whole input these are the files with parse issues or a reviewed repair;
 * for a single directory they are all its listed script files. Both build the same map from mod id
 * and game path to native path, so a file named twice is planned once.
 */
#include "kelm/repair/plan_repairs.h"

#include <algorithm>
#include <vector>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/input/file_filter/content_files.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/repair/plan_file_repairs.h"
#include "kelm/util/ascii.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::repair {
using model::game_path::GamePathBuf;

bool is_plannable_script(const GamePathBuf& path) {
  if (game::eu4::script::documents::classify_document_family(path.as_str()) !=
      model::semantic::DocumentFamily::Clausewitz) {
    return false;
  }
  // The family check alone would let Lua files through; the extension is compared without regard
  // to case, so .LUA is excluded too.
  const std::filesystem::path native(path.str());
  return !util::ascii_iequal(native.extension().native(), ".lua");
}

std::string directory_mod_id(const std::filesystem::path& dir) {
  std::filesystem::path name = dir.filename();
  // A trailing slash leaves the last component empty: for mods/abc/ the name is taken from the
  // parent path mods/abc, giving abc. For "/" it stays empty and the id becomes "mod".
  if (name.empty()) name = dir.parent_path().filename();
  const std::string& text = name.native();
  return !text.empty() && util::is_valid_utf8(text) ? text : std::string("mod");
}

std::expected<RepairPlan, RepairError> plan_repairs(const input::request::InputRequest& request,
                                                    const project::Project& project, bool unsafe_fixes) {
  auto resolved = input::resolve::resolve_input(request, false);
  if (!resolved) return std::unexpected(RepairError(resolved.error().display()));
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved));
  if (!inventory) return std::unexpected(RepairError(inventory.error().display()));
  PlannedFiles files;
  for (std::size_t i = 0; i < inventory->mods.size(); ++i) {
    const auto& mod = inventory->mods[i];
    // A mod without a directory or a snapshot has no files to locate or no issues to read, so it
    // is passed over without an error.
    if (!mod.root || i >= inventory->mod_snapshots.size() || !inventory->mod_snapshots[i]) continue;
    const std::string& mod_id = mod.steam_id_text;
    for (const auto& issue : inventory->mod_snapshots[i]->semantic_index.parse_issues) {
      if (auto path = GamePathBuf::parse(issue.path)) {
        files.emplace(std::pair(mod_id, *path), path->as_path().to_physical(*mod.root));
      }
    }
    // A reviewed file may parse without issues and so be missing from the loop above. If it is
    // there already, emplace keeps the existing entry, which has the same path.
    for (const auto& entry : project.repairs) {
      if (entry.mod != mod_id) continue;
      if (auto path = GamePathBuf::parse(entry.file)) {
        files.emplace(std::pair(mod_id, *path), path->as_path().to_physical(*mod.root));
      }
    }
  }
  return plan_file_repairs(project.repairs, files, unsafe_fixes);
}

std::expected<RepairPlan, RepairError> plan_directory_repairs(const std::filesystem::path& dir,
                                                              const project::Project& project, bool unsafe_fixes,
                                                              const input::file_filter::FileFilter& filter) {
  const std::string mod_id = directory_mod_id(dir);
  // The files the check reads, so that --fix touches only what the game loads and the report named.
  auto listed = input::file_filter::collect_content_files(dir, filter, mod_id);
  if (!listed) return std::unexpected(RepairError(listed.error().display()));
  PlannedFiles files;
  for (const std::string& text : *listed) {
    auto path = GamePathBuf::parse(text);
    // Names that are not valid game paths, and files the planner does not read, are skipped
    // silently.
    if (!path || !is_plannable_script(*path)) continue;
    std::filesystem::path source = path->as_path().to_physical(dir);
    // The id in the key is the directory's name, so a reviewed repair applies here only if its
    // `mod` is that name.
    files.emplace(std::pair(mod_id, std::move(*path)), std::move(source));
  }
  return plan_file_repairs(project.repairs, files, unsafe_fixes);
}

}  // namespace kelm::repair
