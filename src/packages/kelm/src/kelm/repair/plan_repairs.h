#pragma once
// Repair plans of a whole input: the files of the mods of a playset or project that have parse
// issues or a reviewed repair, or the loadable script files of one mod directory.

#include <expected>
#include <filesystem>

#include "kelm/input/file_filter/file_filter.h"
#include "kelm/input/request/input_request.h"
#include "kelm/project/project.h"
#include "kelm/repair/repair_plan.h"

namespace kelm::repair {

std::expected<RepairPlan, RepairError> plan_repairs(const input::request::InputRequest& request,
                                                    const project::Project& project, bool unsafe_fixes);

// Plans over the files that checking the directory reads: the loadable content files that
// `filter` accepts, not every script below it.
std::expected<RepairPlan, RepairError> plan_directory_repairs(const std::filesystem::path& dir,
                                                              const project::Project& project, bool unsafe_fixes,
                                                              const input::file_filter::FileFilter& filter);

// A Clausewitz script that is not Lua: the files the planner reads.
bool is_plannable_script(const model::game_path::GamePathBuf& path);

// The id a mod directory goes by: its last component when that is UTF-8, else "mod".
std::string directory_mod_id(const std::filesystem::path& dir);

}  // namespace kelm::repair
