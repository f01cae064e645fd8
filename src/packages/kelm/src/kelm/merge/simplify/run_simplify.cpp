/*
 * Produces a reduced copy of one mod, without the definitions the overlap analysis marks as
 * discardable, plus a report of the verdict on each definition. The playset is resolved and bound
 * first, then the target and the output place are checked, and only then is anything staged. The
 * mod is copied into the staging area, the discardable statements are taken out there, and the
 * report is written beside them. The commit comes last, so an error on the way returns before it.
 */
#include "kelm/merge/simplify/run_simplify.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/check/input_failure.h"
#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/logging/progress_heartbeat.h"
#include "kelm/merge/simplify/apply_removals.h"
#include "kelm/merge/simplify/copy_tree.h"
#include "kelm/merge/simplify/simplify_report.h"
#include "kelm/merge/simplify/staged_output.h"
#include "kelm/merge/simplify/validate_output.h"
#include "kelm/platform/fs/atomic_write.h"

namespace kelm::merge::simplify {
namespace {

namespace fs = std::filesystem;
using check::runtime::RuntimeDefinition;
using check::runtime::RuntimeOverlapState;
using input::resolve::InputInventory;

// The overlap statuses as simplify reads them.
constexpr check::runtime::OverlapStatus kDiscardable = 1;
constexpr check::runtime::OverlapStatus kMergeCandidate = 2;
constexpr check::runtime::OverlapStatus kOvershadowConflict = 3;

// What the analysis leaves for the later steps. Pointers to its mods and definitions are used
// until the end of the run, so it has to stay alive and unchanged that long.
struct BoundPlayset {
  InputInventory inventory;
  RuntimeOverlapState state;
  std::optional<fs::path> game_root;
};

std::expected<BoundPlayset, std::string> bind_playset(const input::request::InputRequest& request, bool include_base,
                                                      const input::BaseGameData& base_data) {
  logging::progress_stage("resolve input");
  auto resolved = input::resolve::resolve_input(request, include_base, nullptr, base_data);
  if (!resolved) return std::unexpected(check::classify_input_failure(resolved.error(), request.source).message);
  // Taken before `resolved` is moved into the inventory below. It stays empty when the base game
  // is left out, and then the output is not checked against the game.
  std::optional<fs::path> game_root = include_base ? resolved->game_root : std::nullopt;
  auto inventory = input::resolve::build_input_inventory(std::move(*resolved), base_data);
  if (!inventory) return std::unexpected(check::classify_input_failure(inventory.error(), request.source).message);
  logging::progress_stage("bind runtime");
  auto state = check::runtime::binding::bind_runtime(*inventory);
  if (!state) return std::unexpected(state.error());
  return BoundPlayset{std::move(*inventory), std::move(*state), std::move(game_root)};
}

// Refuses an output that overlaps the target, any other mod or the game, or that holds
// something simplify did not write.
std::expected<void, std::string> check_output(const BoundPlayset& bound, const input::resolve::ResolvedMod& target,
                                              const fs::path& out) {
  if (auto valid = validate_simplify_output(target.steam_id_text, *target.root, out); !valid) return valid;
  for (const auto& mod : bound.inventory.mods) {
    // Compares addresses, not ids, so `target` must be an element of this same `mods` list. Mods
    // without a root have no directory to overlap with.
    if (&mod == &target || !mod.root) continue;
    if (auto valid = validate_simplify_output(mod.steam_id_text, *mod.root, out); !valid) return valid;
  }
  if (bound.game_root) {
    auto valid = validate_simplify_output(check::runtime::binding::base_contributor_id(), *bound.game_root, out);
    if (!valid) return valid;
  }
  // The run has already inspected the output before the analysis; this repeats it right before
  // writing starts. Only a failure matters here, the state itself is dropped.
  auto state = inspect_simplify_output(out);
  if (!state) return std::unexpected(state.error());
  return {};
}

// The pointers lead into `state.definitions` and keep its order, which is also the order of the
// report.
std::vector<const RuntimeDefinition*> target_definitions(const RuntimeOverlapState& state, std::string_view target) {
  std::vector<const RuntimeDefinition*> out;
  for (const auto& definition : state.definitions)
    if (definition.contributor == target) out.push_back(&definition);
  return out;
}

SimplifyRemovals discardable_positions(const RuntimeOverlapState& state,
                                       const std::vector<const RuntimeDefinition*>& definitions) {
  // Groups the positions by file: discardable definitions at 3:1 and 40:1 of one path give one
  // entry with two positions. Definitions of any other status never get here, so their statements
  // are only lost when they lie inside a removed one.
  SimplifyRemovals removals;
  for (const auto* d : definitions)
    if (state.status_of(d->id) == kDiscardable) removals[d->path].insert({d->line, d->column});
  return removals;
}

SimplifyFinding finding(const RuntimeDefinition& d, std::string reason) {
  return {std::string(model::semantic::symbol_kind_text(d.kind)), d.name, d.path, d.line, d.column, std::move(reason)};
}

// Every definition in state order under its verdict; a discardable one that was not removed
// from the copy is kept, and a warning says so.
SimplifyReport classify(const RuntimeOverlapState& state, std::string target,
                        const std::vector<const RuntimeDefinition*>& definitions, const AppliedRemovals& applied,
                        std::vector<std::string>& warnings) {
  SimplifyReport report;
  report.target_mod_id = std::move(target);
  for (const auto* d : definitions) {
    switch (state.status_of(d->id)) {
      case kDiscardable: {
        const auto left = applied.not_applied.find(d->path);
        // The status alone does not prove a removal. If the file was skipped or no statement
        // matched, its position is in `not_applied` and the definition is reported as kept.
        if (left != applied.not_applied.end() && left->second.contains({d->line, d->column})) {
          warnings.push_back(fmt::format("simplify: kept {} {} at {}:{}:{}; its statement could not be removed",
                                         model::semantic::symbol_kind_text(d->kind), d->name, d->path, d->line,
                                         d->column));
          report.kept.push_back(finding(*d, "kept"));
        } else {
          // Removed entries carry no reason, so an empty one is passed and only the other fields
          // are moved over.
          auto f = finding(*d, "");
          report.removed.push_back({std::move(f.symbol_kind), std::move(f.name), std::move(f.path), f.line, f.column});
        }
        break;
      }
      case kMergeCandidate: report.merge_candidates.push_back(finding(*d, "merge_candidate")); break;
      case kOvershadowConflict: report.conflicts.push_back(finding(*d, "overshadow_conflict")); break;
      // Any status other than the three above means the definition stays.
      default: report.kept.push_back(finding(*d, "kept")); break;
    }
  }
  return report;
}

}  // namespace

std::expected<SimplifyOutcome, std::string> run_simplify_with_options(const input::request::InputRequest& request,
                                                                      const SimplifyOptions& options,
                                                                      const input::BaseGameData& base_data) {
  // An output simplify may not replace fails before the analysis, not after it.
  if (auto state = inspect_simplify_output(options.out); !state) return std::unexpected(state.error());
  // The base game takes part unless the options turn it off.
  auto bound = bind_playset(request, !options.no_game_base, base_data);
  if (!bound) return std::unexpected(bound.error());

  // Points into the bound inventory, as the address comparison in `check_output` requires.
  const input::resolve::ResolvedMod* target = nullptr;
  for (const auto& mod : bound->inventory.mods)
    if (mod.steam_id_text == options.target) target = &mod;
  if (target == nullptr) {
    // The message lists the ids that would have matched, or `none` for an empty playset.
    std::vector<std::string_view> known;
    for (const auto& mod : bound->inventory.mods) known.push_back(mod.steam_id_text);
    return std::unexpected(fmt::format("unknown mod target {}; known targets: {}", options.target,
                                       known.empty() ? std::string("none") : fmt::format("{}", fmt::join(known, ", "))));
  }
  if (!target->root) return std::unexpected(fmt::format("target mod {} has no root path", options.target));
  // Needs the bound playset, since the output is compared with the root of each mod and of the
  // game.
  if (auto checked = check_output(*bound, *target, options.out); !checked) return std::unexpected(checked.error());

  logging::progress_stage("write output");
  auto staged = StagedOutput::create(options.out);
  if (!staged) return std::unexpected(staged.error());
  // The copy has to be complete before removals start, because they edit the staged files and
  // never the mod's own.
  auto copied = copy_mod_tree(*target->root, staged->root());
  if (!copied) return std::unexpected(copied.error());

  const auto definitions = target_definitions(bound->state, options.target);
  auto applied = apply_simplify_removals(options.target, staged->root(),
                                         discardable_positions(bound->state, definitions));
  if (!applied) return std::unexpected(applied.error());
  SimplifyOutcome outcome;
  // Moves only the warnings out; `classify` still reads `not_applied` from the same object and
  // appends its own warnings after these.
  outcome.warnings = std::move(applied->warnings);
  const auto report = classify(bound->state, options.target, definitions, *applied, outcome.warnings);

  auto json = simplify_report_json(report);
  if (!json) return std::unexpected(json.error());
  // Written into the staging area before the commit, so the report arrives together with the files
  // it describes.
  auto written = platform::fs::write_atomically(staged->root() / kSimplifyReportFile, std::string_view(*json));
  if (!written) return std::unexpected(written.error().display());
  if (auto committed = staged->commit(); !committed) return std::unexpected(committed.error());

  // The outcome names the final place, not the staging root the files were written to.
  outcome.report_path = options.out / kSimplifyReportFile;
  outcome.output_dir = options.out;
  // Counts definitions reported as removed, whereas `removed_files` counts files deleted because
  // no statement was left. `copied_files` was counted before those deletions, so it includes them.
  outcome.removed_definitions = report.removed.size();
  outcome.removed_files = applied->removed_files;
  outcome.copied_files = *copied;
  return outcome;
}

}  // namespace kelm::merge::simplify
