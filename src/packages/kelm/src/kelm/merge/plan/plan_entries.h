#pragma once
// The pieces of a merge plan that describe one unit: the entry of a single file with its
// strategy, the contributors and outputs of a definition module, the check that decides whether
// a file's contributors may be merged structurally, the plan's timestamp and the empty plan of
// a playset that could not be read.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::plan {

using Contributors = std::vector<input::resolve::InventoryContributor>;
// One member file of a definition module with its contributors.
using ModuleFile = std::pair<std::string, const Contributors*>;

model::merge::MergePlanContributor plan_contributor(const input::resolve::InventoryContributor& contributor);

// The entry of a single-file unit; never fails: contributors that cannot be merged make the
// unit a manual conflict whose note says why.
model::merge::MergePlanEntry classify_plan_entry(model::game_path::GamePath path, const Contributors& contributors,
                                                 const game::eu4::content::ContentFamilyDescriptor* family,
                                                 const check::runtime::VerifiedAstStore& store);

// Nothing when every contributor's file can take part in a structural merge; otherwise a
// validation error about the path listing each contributor's problem.
std::optional<error::MergeError> structural_contributors_block(model::game_path::GamePath path,
                                                               const Contributors& contributors,
                                                               const check::runtime::VerifiedAstStore& store);

// Every contributor of every member file, by precedence, then source file, then mod id.
std::vector<model::merge::MergePlanContributor> module_contributors(const std::vector<ModuleFile>& files);

// `dir` names `path` itself or a directory above it, compared component by component.
bool covers_directory(std::string_view dir, std::string_view path);

// A definition module's output as planned: where it is written, the namespace directory it
// would replace, and whether its policy replaces that directory in any case.
struct PlannedModuleOutput {
  std::string_view output_path;
  std::string_view prefix;
  bool keep_prefix = false;
};

// Each planned output with its prefix kept when asked, or when the prefix lies at or below one
// of `namespace_directories`; an output path without a parent directory fails.
std::vector<std::expected<model::merge::MergeModuleOutput, std::string>> module_outputs(
    std::span<const PlannedModuleOutput> planned, std::span<const std::string> namespace_directories);

// The outputs sorted by output path, one per path; the first failure unchanged.
std::expected<std::vector<model::merge::MergeModuleOutput>, std::string> module_namespaces(
    std::vector<std::expected<model::merge::MergeModuleOutput, std::string>> outputs);

// Whole milliseconds since the Unix epoch, "0" before it.
std::string plan_generated_at();

// The plan of an inventory whose playset could not be read: no entries, one planning message.
model::merge::MergePlanResult new_merge_plan(std::optional<std::string_view> read_error, bool include_game_base);

// "localisation/…" or "common/localisation/…" (ASCII case ignored) with a .yml or .yaml file
// below: the files the localisation merge takes.
bool is_localisation_merge_path(model::game_path::GamePath path);

// A family of the path takes structural merges: Clausewitz script with a merge-key contract.
bool qualifies_for_structural_merge(model::game_path::GamePath path,
                                    const game::eu4::content::ContentFamilyDescriptor* family);

}  // namespace kelm::merge::plan
