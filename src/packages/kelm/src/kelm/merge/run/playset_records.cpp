/*
 * Turns the merge plan, the mod list and the dependency graph into report fields, warnings and
 * lookup tables. The functions that take a report write straight into it: the plan counts are set
 * afresh, while deferrals and warnings are appended, so calling those twice records them twice.
 * The rest return their result and change nothing they are given. Mod ids from mod_id_of tie the
 * version and name tables to the graph's replace paths. Only check_retained_paths can refuse the
 * run, and it does so through its return value.
 */
#include "kelm/merge/run/playset_records.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/merge/review/unit_tally.h"
#include "kelm/merge/transform/transformation_output.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/white_space.h"

namespace kelm::merge::run {

namespace {

using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;

bool has_module_target(const MergePlanEntry& entry) {
  return std::holds_alternative<model::merge::MergeModuleTarget>(entry.target.value);
}

// The first entry in plan order that reads or writes `path`.
const MergePlanEntry* entry_of(const model::merge::MergePlanResult& plan, std::string_view path) {
  // A linear search, so plan order decides when several entries touch the same path. A file target
  // matches on its own path alone; a module target matches on its first output or on one of its
  // inputs.
  for (const auto& entry : plan.paths) {
    if (const auto* file = std::get_if<model::merge::MergeFileTarget>(&entry.target.value)) {
      if (file->path.as_str() == path) return &entry;
      continue;
    }
    // std::get throws when the target holds another alternative, so this relies on a target being
    // either a file or a module. A third kind would need its own branch before this line.
    const auto& module = std::get<model::merge::MergeModuleTarget>(entry.target.value);
    if (!module.outputs.empty() && module.outputs.front().output_path.as_str() == path) return &entry;
    if (std::ranges::any_of(module.input_paths, [&](const auto& input) { return input.as_str() == path; }))
      return &entry;
  }
  return nullptr;
}

// Blank text comes back as nullopt, the same as missing text, so the fallbacks in mod_versions and
// mod_display_names treat both alike.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto view = util::trim_unicode_white_space(*text);
  if (view.empty()) return std::nullopt;
  return std::string(view);
}

}  // namespace

void count_plan_entries(const model::merge::MergePlanResult& plan, model::merge::MergeReport& report) {
  // The unsupported tally is taken from the plan's own strategy counts, whereas the module counts
  // are reset and recounted from the entries, so a second call does not add to the first.
  report.unsupported_input_count = plan.strategies.count(MergePlanStrategy::ManualConflict);
  report.definition_module_count = 0;
  report.definition_module_blocked_count = 0;
  for (const auto& entry : plan.paths) {
    if (!has_module_target(entry)) continue;
    ++report.definition_module_count;
    // Blocked modules are also part of the module count above: three modules, one of them a manual
    // conflict, give 3 and 1.
    if (entry.strategy == MergePlanStrategy::ManualConflict) ++report.definition_module_blocked_count;
  }
}

std::expected<void, error::MergeError> check_retained_paths(const model::merge::MergePlanResult& plan,
                                                            const std::set<std::string, std::less<>>& retained) {
  using error::MergeError;
  using error::MergeErrorSubject;
  // Stops at the first path that fails, in the set's sorted order, so the error names one path
  // even when several would be refused.
  for (const auto& path : retained) {
    const auto* entry = entry_of(plan, path);
    if (entry == nullptr)
      return std::unexpected(MergeError::validation(
          MergeErrorSubject::game(path), "structured merge unsupported: retained path has no analysis-plan unit"));
    if (entry->strategy == MergePlanStrategy::StructuralMerge) continue;
    // A plain copy is accepted only when its contributors are base-game files without exception.
    // The emptiness test is needed because all_of is true for an empty list, which would let an
    // entry without contributors through.
    if (entry->strategy == MergePlanStrategy::CopyThrough && !entry->contributors.empty() &&
        std::ranges::all_of(entry->contributors, [](const auto& c) { return c.is_base_game; }))
      continue;
    // The error names the entry's output path, which can differ from the retained path when that
    // path is one of a module's inputs.
    return std::unexpected(MergeError::validation(
        MergeErrorSubject::game(std::string(entry->output_path().as_str())),
        fmt::format("structured merge unsupported: {}",
                    fmt::format("retained path planned as {}; the candidate kernel was not invoked",
                                model::merge::merge_plan_strategy_name(entry->strategy)))));
  }
  return {};
}

void defer_unsupported_entries(const model::merge::MergePlanResult& plan, model::merge::MergeReport& report) {
  for (const auto& entry : plan.paths) {
    if (entry.strategy != MergePlanStrategy::ManualConflict) continue;
    // The entry's notes, joined with semicolons, become the reason; the fixed sentence is used
    // only when there are no notes, so the reason is not left empty.
    report.conflict_resolutions.push_back(
        {.path = std::string(entry.output_path().as_str()),
         .reason = entry.notes.empty() ? std::string("input is not supported by a safe merge strategy")
                                       : fmt::format("{}", fmt::join(entry.notes, "; ")),
         .deferred_reason = model::merge::DeferredUnitReason::UnsupportedInput});
  }
}

void warn_case_only_collisions(const input::resolve::InventoryDocuments& documents, model::merge::MergeReport& report) {
  std::vector<model::game_path::GamePath> paths;
  paths.reserve(documents.size());
  // Paths that do not parse as game paths are left out of the collision check without a warning of
  // their own.
  for (const auto& [path, contributors] : documents)
    if (auto game_path = model::game_path::GamePath::parse(path)) paths.push_back(*game_path);
  for (const auto& group : model::game_path::case_only_path_collisions(paths)) {
    std::vector<std::string> parts;
    for (const auto& path : group) {
      // The names are views into the documents, which outlive the loop, so nothing is copied
      // before formatting. A group of a/B.txt from mods 1 and 2 and a/b.txt from mod 3 reads
      // "a/B.txt [1, 2]; a/b.txt [3]".
      std::vector<std::string_view> mods;
      if (const auto found = documents.find(path); found != documents.end())
        for (const auto& contributor : found->second) mods.push_back(contributor.contributor);
      parts.push_back(fmt::format("{} [{}]", path, fmt::join(mods, ", ")));
    }
    report.warnings.push_back(fmt::format(
        "case_only_path_collision: {}; these paths differ only in letter case, so a case-insensitive filesystem "
        "keeps one file for all of them",
        fmt::join(parts, "; ")));
  }
}

void warn_dependency_graph(const planning::dag::ModDag& dag, model::merge::MergeReport& report) {
  // Only unresolved dependencies and cycles are turned into text; a diagnostic of another kind
  // passes through both tests and adds nothing.
  for (const auto& diagnostic : dag.diagnostics) {
    if (const auto* missing = std::get_if<planning::dag::UnresolvedDependency>(&diagnostic)) {
      report.warnings.push_back(fmt::format("Mod {} declares dep on {} not in playset; treating as absent",
                                            missing->mod_id, missing->dependency));
    } else if (const auto* cycle = std::get_if<planning::dag::CycleDetected>(&diagnostic)) {
      report.warnings.push_back(fmt::format(
          "Dependency cycle detected among mods {}; breaking deterministically by playlist position",
          fmt::join(cycle->mods, ", ")));
    }
  }
}

void apply_dependency_overrides(std::span<const project::AppliedDepOverride> overrides,
                                const planning::dag::ModDag& dag, model::merge::MergeReport& report) {
  for (const auto& override_ : overrides) {
    const auto declared = dag.dependencies_of(override_.mod_id);
    // An override for a dependency the mod does not declare has no effect, so it is not reported
    // as applied.
    if (std::ranges::find(declared, override_.dep_id) == declared.end()) continue;
    // The search covers what the report already holds, so duplicates are dropped both within the
    // given overrides and across repeated calls, and first-seen order is kept.
    if (std::ranges::find(report.dep_overrides_applied, override_) != report.dep_overrides_applied.end()) continue;
    report.dep_overrides_applied.push_back(override_);
  }
}

// The key shared by the version table, the name table and the replace-path lookup; changing it
// here changes all three together.
std::string mod_id_of(const input::resolve::ResolvedMod& mod) { return mod.steam_id_text; }

ModTexts mod_versions(std::span<const input::resolve::ResolvedMod> mods) {
  ModTexts versions;
  for (const auto& mod : mods) {
    std::optional<std::string> version;
    if (mod.descriptor) version = trimmed(mod.descriptor->version);
    // emplace does not overwrite, so if two mods share an id the first in the list keeps its
    // version. The name table below follows the same rule.
    versions.emplace(mod_id_of(mod), version.value_or("unknown"));
  }
  return versions;
}

ModTexts mod_display_names(std::span<const input::resolve::ResolvedMod> mods) {
  ModTexts names;
  for (const auto& mod : mods) {
    std::optional<std::string> name;
    if (mod.descriptor) name = trimmed(mod.descriptor->name);
    // Reached with no name when the descriptor is missing or its name is blank, so a descriptor
    // with a blank name does not hide the playset's name.
    if (!name) name = trimmed(mod.entry.name);
    names.emplace(mod_id_of(mod), name.value_or(mod_id_of(mod)));
  }
  return names;
}

std::set<std::string> mod_replaced_directories(std::span<const input::resolve::ResolvedMod> mods,
                                               const planning::dag::ModDag& dag, bool ignore_replace_path) {
  std::set<std::string> directories;
  if (ignore_replace_path) return directories;
  for (const auto& mod : mods)
    for (const auto& path : dag.replace_paths_of(mod_id_of(mod))) directories.emplace(path.as_str());
  return directories;
}

std::set<std::string> replaced_directories(const model::merge::MergePlanResult& plan,
                                           std::span<const input::resolve::ResolvedMod> mods,
                                           const planning::dag::ModDag& dag, bool ignore_replace_path) {
  std::set<std::string> directories = mod_replaced_directories(mods, dag, ignore_replace_path);
  // The module prefixes are added even when ignore_replace_path is set, since that switch concerns
  // only what the mods declare. The set merges a directory named by both sources.
  for (const auto& entry : plan.paths)
    if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value))
      for (const auto& output : module->outputs)
        if (output.replace_prefix) directories.insert(*output.replace_prefix);
  return directories;
}

std::vector<const transform::PreparedTransformation*> claiming_transformations(
    const MergePlanEntry& entry, std::span<const transform::PreparedTransformation> withheld) {
  // The result points into the caller's span, so the transformations must outlive it and must not
  // be moved while it is in use.
  std::vector<const transform::PreparedTransformation*> claiming;
  for (const auto& transformation : withheld)
    if (transform::transformation_affects(transformation, entry)) claiming.push_back(&transformation);
  return claiming;
}

std::string withheld_transformation_reason(std::span<const transform::PreparedTransformation* const> claiming) {
  // A reason is repeated on every unit the transformation claims: the first messages say what
  // it waits on, the transformation's notes on each unit say the rest. Its name and identity are
  // the merge's own and stay out of the text.
  constexpr std::size_t kShown = 3;
  std::vector<std::string> parts;
  for (const auto* transformation : claiming) {
    const auto& review = transformation->review;
    // Without review messages there is nothing to quote, so the name stands in and the part is not
    // empty.
    if (review.empty()) {
      parts.push_back(transformation->name);
      continue;
    }
    const std::size_t shown = std::min(review.size(), kShown);
    const auto first = review.begin();
    // With five messages a to e this gives "a; b; c" and the next line adds "; and 2 more"; with
    // three or fewer nothing is added.
    std::string part = fmt::format("{}", fmt::join(first, first + static_cast<std::ptrdiff_t>(shown), "; "));
    if (review.size() > shown) part += fmt::format("; and {} more", review.size() - shown);
    parts.push_back(std::move(part));
  }
  return fmt::format("{}{}", review::kWithheldTransformationReason, fmt::join(parts, "; "));
}

}  // namespace kelm::merge::run
