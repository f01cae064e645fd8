#pragma once
// The findings the check pipeline makes itself: version mismatches and unused dependencies
// turned into findings, scripted effects and triggers that sibling mods both define, and game
// paths that differ only in letter case. Also the names that the runtime overlap findings
// already report, so that the same key is not reported twice.

#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/model/analysis/finding.h"
#include "kelm/model/merge/report_findings.h"

namespace kelm::check {

using model::analysis::Finding;

std::vector<Finding> version_mismatch_findings(std::span<const model::merge::VersionMismatchFinding> records,
                                               std::span<const input::resolve::ResolvedMod> mods);

std::vector<Finding> unused_dependency_findings(std::span<const model::merge::DepMisuseFinding> records,
                                                std::span<const input::resolve::ResolvedMod> mods);

// "cross-file-duplicate-symbol": keys of scripted effects and triggers that at least two mods
// define where neither is a dependency (direct or not) of another defining mod.
std::vector<Finding> namespace_conflict_findings(const input::resolve::InventoryDocuments& documents,
                                                 const merge::planning::dag::ModDag& dag);

// The definition name at the end of a message "...: {kind} {name}"; none when there is none.
std::optional<std::string> overlap_name(std::string_view message);

// Names of the "mergeable-overlap" and "cross-mod-overshadow" findings.
std::unordered_set<std::string> overlap_names(std::span<const Finding> findings);

// Whether a finding's evidence begins "key={name}" (up to ";", trimmed) with a name of `names`.
bool reports_overlap_key(const Finding& finding, const std::unordered_set<std::string>& names);

// "case-only-path-collision": game paths of the inventory that differ only in letter case.
std::vector<Finding> case_only_path_findings(const input::resolve::InventoryDocuments& documents);

}  // namespace kelm::check
