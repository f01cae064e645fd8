#pragma once
// Removals that the merge does not carry through. Where one mod removes a line (or a whole
// definition) of the base game that another mod, changing the same definition, keeps, families
// such as buildings keep it, and elsewhere another mod's change can bring it back (a change that
// wins over a removal, a negated block taken whole); the merged file then holds something a mod
// deleted. Each such line is
// listed in the report and the review beside the conflicts, so that a modder sees the removal did
// not carry through and can settle it with a resolution rule.

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::backend {

// One contributing mod's copy of the unit: its id, precedence and statements.
struct RemovingSource {
  std::string mod_id;
  std::uint64_t precedence = 0;
  std::span<const game::eu4::script::parser::AstStatement> statements;
};

// For a family that keeps one-sided removals, first writes each base definition that one mod alone
// changed as that mod wrote it (the others hold the base game's copy, so no removal is one-sided).
// Then one record per base-game line (or whole definition) that a mod removed and `merged` still
// holds, when no other mod added it: a family that removes lists the lines the merge brought back
// all the same (a whole definition one mod lacks is there a conflict of its own). Definitions in `as_loaded` stand as the playset loads them, a conflict listed on its
// own, and are left out. The path is left for the caller; one leaf names the definition and the
// line, and the removing mod.
std::vector<model::merge::MergeReportConflictResolution> preserved_removal_records(
    const game::eu4::content::ContentFamilyDescriptor& family,
    std::span<const game::eu4::script::parser::AstStatement> base, std::span<const RemovingSource> mods,
    std::vector<game::eu4::script::parser::AstStatement>& merged, const ModVersions& versions,
    const std::set<std::string, std::less<>>& as_loaded = {});

}  // namespace kelm::merge::backend
