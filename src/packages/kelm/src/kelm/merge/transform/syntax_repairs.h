#pragma once
// The transformation of the project's reviewed source repairs: the repaired files already stand
// in for their contributors' files; the transformation carries the repairs' identity into the
// run's keys and the playset fingerprint, their notes onto the repaired files' plan entries and
// the bindings of the repaired sources into the commit's check.

#include <optional>
#include <set>
#include <span>

#include "kelm/merge/transform/input/reviewed_inputs.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/project/repairs/source_repair.h"

namespace kelm::merge::transform {

// The game paths of the entries' files; a file that is no game path is left out.
std::set<model::game_path::GamePathBuf> reviewed_game_paths(std::span<const project::repairs::SourceRepairEntry> entries);

// "syntax-repairs", or none when the project has no repairs.
std::optional<PreparedTransformation> syntax_repairs_transformation(
    std::span<const project::repairs::SourceRepairEntry> repairs, input::ReviewedInputReport applied);

}  // namespace kelm::merge::transform
