#pragma once
// The repair of each script file of a plan, decided one file at a time: the reviewed repair of
// the project file first, then the parser's own repairs (and, when asked, the unsafe ones).

#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "kelm/model/game_path/game_path.h"
#include "kelm/project/repairs/source_repair.h"
#include "kelm/repair/repair_plan.h"

namespace kelm::repair {

// (mod id, game path) to the file's native path; keys ordered by mod id bytes, then path bytes.
using PlannedFiles = std::map<std::pair<std::string, model::game_path::GamePathBuf>, std::filesystem::path>;

std::expected<RepairPlan, RepairError> plan_file_repairs(std::span<const project::repairs::SourceRepairEntry> reviewed,
                                                         const PlannedFiles& files, bool unsafe_fixes);

}  // namespace kelm::repair
