/*
 * Runs one whole check: it resolves the input, merges the base game's index with those of the
 * mods, optionally binds the runtime overlap, and gathers the findings of the rules into one
 * result. A single WorkingState holds the inventory, the merged index and the mod graph; the index
 * is moved through the steps rather than copied, so their order matters. The base game's
 * definitions stay at the front of the index until records of replaced files are dropped, and the
 * vanilla names are read from that front part before then. A stop request is polled between the
 * larger steps and ends the run with the result as it stands.
 */
#include "kelm/check/run_checks.h"

#include <unordered_map>

#include <fmt/format.h>

#include "kelm/check/analysis_summary.h"
#include "kelm/check/check_stage.h"
#include "kelm/check/input_failure.h"
#include "kelm/check/link_findings.h"
#include "kelm/check/pipeline_findings.h"
#include "kelm/check/required_localisation.h"
#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/game/eu4/analysis/replaced_files.h"
#include "kelm/check/rules/dependency_misuse.h"
#include "kelm/check/rules/playset_rules.h"
#include "kelm/check/rules/runtime_overlap_rule.h"
#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/model/drop_in_background.h"

namespace kelm::check {
namespace {

using input::resolve::InputInventory;
using model::analysis::CheckResult;
using model::analysis::Finding;
using model::semantic::SemanticIndex;

// A resolution failure becomes a fatal error with no finding. Any other failure becomes one strict
// error finding at the failing path, with the headline as its message and the full text as its
// evidence.
CheckResult input_failure_result(const InputFailure& failure) {
  CheckResult result;
  if (failure.resolution_failure) {
    result.fatal_errors.push_back(failure.message);
    return result;
  }
  Finding f;
  f.rule_id = "playset-parse-error";
  f.message = input_failure_headline(failure);
  f.source_file = failure.path;
  f.evidence = failure.message;
  f.confidence = 1.0F;
  f.channel = model::analysis::FindingChannel::Strict;
  f.severity = model::analysis::Severity::Error;
  result.findings.push_back(std::move(f));
  result.recompute_channels();
  return result;
}

// A mod without a snapshot counts as neither hit nor miss, so the two may add up to less than the
// mods. With three mods, one cached, one freshly built and one without a snapshot, the text says
// mods=3, cache_hits=1 and cache_misses=1.
std::string inventory_summary(const InputInventory& inventory) {
  std::size_t hits = 0;
  std::size_t misses = 0;
  for (const auto& snapshot : inventory.mod_snapshots) {
    if (!snapshot) continue;
    ++(snapshot->from_disk_cache ? hits : misses);
  }
  return fmt::format("mods={} inventory_files={} cache_hits={} cache_misses={}", inventory.mods.size(),
                     inventory.documents.size(), hits, misses);
}

// The names the base game defines, from the first `count` definitions of the merged index.
game::eu4::analysis::VanillaSymbolIndex vanilla_symbol_index(const SemanticIndex& index, std::size_t count) {
  // `count` must not exceed the number of definitions, and the base game's must come first, since
  // position alone tells them from those of the mods.
  game::eu4::analysis::VanillaSymbolIndex names;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& d = index.symbol_definitions[i];
    const auto name = game::eu4::analysis::definition_name(d);
    if (!name.empty()) names[d.kind].emplace(name);
  }
  return names;
}

// Moves the findings out of `more`; the caller must not read them afterwards.
void append(std::vector<Finding>& to, std::vector<Finding>&& more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The files the game does not read in this load: replaced at their path by a later contributor,
// or below a directory that a later mod names in its descriptor's replace_path. The base game
// loads first, then the mods in their order.
game::eu4::analysis::ReplacedFiles replaced_in_load(const InputInventory& inventory, const SemanticIndex& index) {
  // The keys are views into the inventory's strings, so the map must not outlive it. Ranks start
  // at 1 to keep 0 for the base game, and an id that occurs twice keeps its first rank. Disabled
  // mods take a rank too, but their replace_path is ignored.
  std::unordered_map<std::string_view, std::uint64_t> rank;
  std::vector<game::eu4::analysis::ReplacedDirectory> directories;
  for (std::size_t i = 0; i < inventory.mods.size(); ++i) {
    const auto& mod = inventory.mods[i];
    rank.try_emplace(mod.steam_id_text, i + 1);
    if (mod.entry.enabled && mod.descriptor)
      for (const auto& directory : mod.descriptor->replace_path) directories.push_back({directory.as_str(), i + 1});
  }
  std::vector<game::eu4::analysis::ContributedFile> files;
  files.reserve(index.documents.size());
  for (const auto& document : index.documents) {
    const auto found = rank.find(document.mod_id.view());
    // A contributor that is not in the mod list gets rank 0. With two mods, files of the base game
    // rank 0, those of the first mod 1 and those of the second 2.
    files.push_back({document.mod_id.view(), document.path.view(), found == rank.end() ? 0 : found->second});
  }
  return game::eu4::analysis::ReplacedFiles(files, directories);
}

// What the run keeps until the result is returned; released off the caller's thread.
struct WorkingState {
  InputInventory inventory;
  SemanticIndex index;
  merge::planning::dag::ModDag dag;
};

// Takes the state by value, so the caller's copy is moved from and must not be read again.
void drop(WorkingState work) {
  model::drop_in_background(std::move(work), [](WorkingState& state) { state.index.clear(); });
}

}  // namespace

CheckResult run_checks_with_options(const input::request::InputRequest& request, CheckOptions options) {
  return run_checks_with_options(request, options, input::default_base_game_data());
}

CheckResult run_checks_with_options(const input::request::InputRequest& request, CheckOptions options,
                                    const input::BaseGameData& base_data) {
  const bool semantic = options.analysis_mode == AnalysisMode::Semantic;
  CheckResult result;

  CheckStage resolve_stage("resolve input");
  // An error from either step ends up in `built`: when resolving fails, its error is passed on in
  // the inventory's type, so the single branch below handles both.
  auto resolved = input::resolve::resolve_input(request, options.include_game_base, nullptr, base_data);
  auto built = resolved ? input::resolve::build_input_inventory(std::move(*resolved), base_data)
                        : std::expected<InputInventory, input::resolve::InputResolveError>(
                              std::unexpected(std::move(resolved.error())));
  if (!built) {
    resolve_stage.done("failed");
    return input_failure_result(classify_input_failure(built.error(), request.source));
  }
  WorkingState work{std::move(*built), {}, {}};
  // Refers into `work`, so it is of no use once `work` has been handed to drop().
  const InputInventory& inventory = work.inventory;
  resolve_stage.done(inventory_summary(inventory));
  // Gives up the working state when it returns true, so the caller must return at once. The
  // findings gathered so far stay in the result, but its channels are not recomputed on this path.
  const auto stop_here = [&] {
    if (!options.stopped()) return false;
    drop(std::move(work));
    return true;
  };
  if (stop_here()) return result;

  ParseTotals totals;
  CheckStage base_stage("base semantic index");
  std::optional<SemanticIndex> base_index;
  if (inventory.base_snapshot) {
    // Room for the mods' records, so that merging appends them without moving the base's.
    std::vector<const SemanticIndex*> room_for;
    // The mods' indexes must still be whole here, because their sizes set the room; the loop
    // further down moves them away.
    for (const auto& snapshot : inventory.mod_snapshots)
      if (snapshot) room_for.push_back(&snapshot->semantic_index);
    base_index = inventory.base_snapshot->to_semantic_index(room_for);
    totals.add(inventory.base_snapshot->document_count, inventory.base_snapshot->script_parse_issue_count,
               inventory.base_snapshot->parse_stats);
  }
  base_stage.done();
  if (stop_here()) return result;

  CheckStage mods_stage("mod semantic indexes");
  // Nothing later reads the mods' own indexes, so they move into the merged index uncopied.
  std::vector<SemanticIndex> mod_indexes;
  // Snapshots pair with mods by position, so the shorter list bounds the walk. It goes through
  // `work.inventory` because `inventory` is a const view of the same object.
  for (std::size_t i = 0; i < std::min(inventory.mods.size(), inventory.mod_snapshots.size()); ++i) {
    auto& snapshot = work.inventory.mod_snapshots[i];
    if (!snapshot) continue;
    // Only the index leaves the snapshot; its counters stay and are read on the next line. From
    // here on no step may take an index from the inventory's mod snapshots.
    mod_indexes.push_back(std::move(snapshot->semantic_index));
    totals.add(snapshot->document_count, snapshot->script_issue_count, snapshot->parse_stats);
  }
  mods_stage.done();

  CheckStage merge_stage("merge semantic indexes");
  std::size_t base_definitions = 0;
  // One append of every mod: each list grows once (into the base's room) and fills in parallel.
  if (base_index) {
    // Counted before the move empties the base index. It stays 0 without a base game, and then the
    // vanilla names are empty too.
    base_definitions = base_index->symbol_definitions.size();
    work.index = std::move(*base_index);
  }
  work.index.append_all(mod_indexes);
  merge_stage.done(fmt::format("definitions={} references={} scopes={}", work.index.symbol_definitions.size(),
                               work.index.symbol_references.size(), work.index.scopes.size()));
  if (stop_here()) return result;

  std::optional<std::string> game_version;
  if (inventory.base_snapshot) game_version = inventory.base_snapshot->game_version;
  CheckStage vanilla_stage("vanilla symbol index");
  // Has to run while the base game's definitions are still the first `base_definitions` entries.
  // Dropping records of replaced files later would shift them, and the count would then reach into
  // the mods' definitions.
  const auto vanilla = vanilla_symbol_index(work.index, base_definitions);
  vanilla_stage.done();

  work.dag = merge::planning::dag::build_mod_dag(inventory.mods);

  std::vector<Finding> overlap_findings;
  if (semantic) {
    CheckStage stage("runtime overlap");
    // The index is lent to the binding by move and taken back from the state on success. On
    // failure it is not returned, which is why the run ends there.
    auto state = runtime::binding::bind_runtime_with_index(inventory, std::move(work.index));
    if (!state) {
      stage.done("failed");
      result.fatal_errors.push_back(fmt::format("failed to build runtime overlap state: {}", state.error()));
      drop(std::move(work));
      return result;
    }
    overlap_findings = game::eu4::analysis::collect_runtime_overlap_findings(*state);
    // Must come before the state is dropped, since the rules below read this index.
    work.index = std::move(state->index);
    model::drop_in_background(std::move(*state));
    stage.done(fmt::format("findings={}", overlap_findings.size()));
    if (stop_here()) return result;
  }

  // The game reads none of a file that another ships at its path after it, or that a later mod's
  // replace_path hides: nothing resolves to what it defines, and nothing in it is reported. (The
  // runtime overlap binding sets such files aside itself.)
  const auto replaced = replaced_in_load(inventory, work.index);
  game::eu4::analysis::drop_replaced_file_records(work.index, replaced);

  CheckStage structural_stage("structural rules");
  const game::eu4::analysis::rules::CheckContext context{inventory.source_path, inventory.playset.mods, inventory.mods,
                                                         work.index};
  namespace rules = game::eu4::analysis::rules;
  append(result.findings, rules::check_required_fields(context));
  append(result.findings, rules::check_duplicate_mod_identity(context));
  append(result.findings, rules::check_missing_descriptor(context));
  append(result.findings, rules::check_file_conflict(context));
  append(result.findings, rules::check_missing_dependency(context));
  // The game version comes from the base snapshot, so without one there is no version check.
  if (game_version)
    append(result.findings, version_mismatch_findings(rules::detect_version_mismatch(context, *game_version), inventory.mods));
  structural_stage.done();

  if (!semantic) {
    append(result.findings, rules::check_duplicate_scripted_effect(context));
  } else {
    // Taken now because the overlap findings are moved into the result before the namespace
    // conflicts are filtered by these names.
    const auto names = overlap_names(overlap_findings);
    CheckStage visibility_stage("semantic visibility");
    auto visibility = game::eu4::analysis::analyze_visibility_with_vanilla_index(work.index, &vanilla);
    visibility_stage.done(fmt::format("strict={} advisory={}", visibility.strict.size(), visibility.advisory.size()));
    if (stop_here()) return result;
    // Overlaps are reported from the runtime state instead, so the visibility pass's own two
    // overlap rules are removed to avoid reporting them twice.
    std::erase_if(visibility.strict, [](const Finding& f) { return f.rule_id == "cross-mod-overshadow"; });
    std::erase_if(visibility.advisory, [](const Finding& f) { return f.rule_id == "mergeable-overlap"; });
    append(result.findings, std::move(visibility.strict));
    append(result.findings, std::move(visibility.advisory));
    CheckStage localisation_stage("required localisation");
    // Receives the findings so far, which here include the structural and visibility ones but not
    // yet the overlap ones; moving this call changes what it sees.
    auto required = required_localisation_findings(inventory, work.index, replaced, result.findings);
    localisation_stage.done(fmt::format("findings={}", required.size()));
    append(result.findings, std::move(required));
    append(result.findings, std::move(overlap_findings));

    CheckStage misuse_stage("dependency misuse");
    auto unused = unused_dependency_findings(rules::detect_dependency_misuse(context), inventory.mods);
    misuse_stage.done(fmt::format("findings={}", unused.size()));
    append(result.findings, std::move(unused));

    CheckStage namespace_stage("namespace conflicts");
    auto duplicates = namespace_conflict_findings(inventory.documents, work.dag);
    // Logs the count before filtering, so it can be higher than the number of conflicts that reach
    // the result.
    namespace_stage.done(fmt::format("findings={}", duplicates.size()));
    // A conflict on a key that an overlap finding already names is left out.
    std::erase_if(duplicates, [&](const Finding& f) { return reports_overlap_key(f, names); });
    append(result.findings, std::move(duplicates));
  }

  append(result.findings, case_only_path_findings(inventory.documents));
  append(result.findings, unfollowable_link_findings(inventory.mods));
  result.analysis_meta = analysis_meta(work.index, totals);

  CheckStage report_stage("parse issue report");
  result.parse_issue_records = parse_issue_report(work.index);
  report_stage.done();

  // Needs the complete list of findings, so nothing may be appended after it.
  result.recompute_channels();
  drop(std::move(work));
  return result;
}

}  // namespace kelm::check
