#pragma once
// Condition chains that one mod edited and another replaced. Where a mod keeps an `if`/`else`
// chain of a trigger and edits its cases while another mod writes other conditions in its place,
// the merge takes the replacement and carries the cases' edits into it as far as they fit: the
// chain the first mod edited is gone from the merged file, with whatever of its edit had no place
// in the replacement. Like a kept removal, it is listed in the report beside the conflicts, so
// that a modder sees which mod's edit went and can settle it with a resolution rule.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/merge/backend/combined_alternatives.h"
#include "kelm/merge/backend/single_source_text.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"

namespace kelm::merge::backend {

// One record per chain of the base game's trigger blocks that some mod kept with a case edited,
// that some other mod replaced, and that `merged` no longer holds; its leaf names the chain's
// place (the key path of its block, then `if`) and the editing and replacing mods. The path is
// left for the caller.
std::vector<model::merge::MergeReportConflictResolution> replaced_chain_records(
    std::span<const game::eu4::script::parser::AstStatement> merged, const game::eu4::script::ParsedScriptFile* base,
    std::span<const std::string> mods, const ContributorFileLookup& file_of, const PrecedenceLookup& precedence_of,
    const ModVersions& versions, std::string_view path);

}  // namespace kelm::merge::backend
