#pragma once
// Conditions the merge joined as alternatives. Where mods replace one condition differently (a
// mission's trigger, a decision's allow), the family's boolean policy keeps each mod's version
// as one alternative of an `OR`: the merged condition holds when any of them does, which no mod
// wrote. Like a computed number, it is listed in the report beside the conflicts, so that a
// modder sees it and can choose one mod's condition instead.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/backend/single_source_text.h"
#include "kelm/merge/backend/unit_conflict_descriptor.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::backend {

using PrecedenceLookup = std::function<std::uint64_t(std::string_view)>;

// One record per disjunction of `merged` that holds more alternatives than the base game's and
// every mod's copy of it, its path left for the caller to fill.
std::vector<model::merge::MergeReportConflictResolution> combined_alternative_records(
    std::span<const game::eu4::script::parser::AstStatement> merged, const game::eu4::script::ParsedScriptFile* base,
    std::span<const std::string> mods, const ContributorFileLookup& file_of, const PrecedenceLookup& precedence_of,
    const ModVersions& versions, std::string_view path, const game::eu4::content::MergePolicies& policies);

}  // namespace kelm::merge::backend
