/*
 * Runs one merge unit from request to result, the unit being either a file at one path or a module
 * of definitions. `analyze` picks the form and finds the base copy; `run_unit` then merges in
 * passes, with the handler's answers fed into the next pass, applies whole-definition choices and
 * looks for stale targets. Without conflicts, `merged_result` turns the statements into text and
 * report records. With conflicts the result is unresolved, and where possible carries a fallback
 * made by the same `merged_result`. The mods' own files are read through one `SourceFiles` per
 * unit.
 */
#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/merge/backend/combined_alternatives.h"
#include "kelm/merge/backend/conflict_fallback.h"
#include "kelm/merge/backend/merged_values.h"
#include "kelm/merge/backend/preserved_removals.h"
#include "kelm/merge/backend/replaced_chains.h"
#include "kelm/merge/backend/provenance_comments.h"
#include "kelm/merge/backend/single_source_text.h"
#include "kelm/merge/backend/unit_provenance.h"
#include "kelm/merge/numeric/numeric_walk.h"
#include "kelm/merge/passes/prune_vanilla_equivalent.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/merge/semantic_noop.h"
#include "kelm/merge/structured/tree_kernel/conflict_wording.h"
#include "kelm/merge/structured/tree_kernel/definition_key.h"
#include "kelm/merge/structured/tree_kernel/semantic_conflict.h"
#include "kelm/merge/structured/tree_kernel/vanilla_lineage.h"
#include "kelm/merge/transform/gui/scroll_layers.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::content::MergePolicies;
using game::eu4::script::parser::AstStatement;
using structured::tree_kernel::SemanticMergeComputation;
using structured::tree_kernel::VanillaLineageOutput;
using BaseCopy = std::shared_ptr<const game::eu4::script::ParsedScriptFile>;

// One line a file: detail, shown with -v.
void write_stderr(const std::string& line) {
  input::mod_snapshot::emit_progress_line(line, logging::ProgressDetail::Detail);
}

error::MergeError unit_error(std::string_view unit_path, std::string message) {
  return error::MergeError::validation(error::MergeErrorSubject::game(std::string(unit_path)), std::move(message));
}

// What differs between a per-path unit and a definition-module unit.
struct UnitForm {
  // One of the two pointers is set and the other null: the code tests `module` and otherwise reads
  // `file` unchecked. Both are borrowed from the request.
  const FileUnitInput* file = nullptr;
  const planning::dag_join::PathInputs* module = nullptr;
};

// The unit's own copy of the run's resolutions; absent maps become empty ones.
project::ResolutionMap unit_resolution_map(const project::ResolutionMap& run) { return run; }

MergePolicies unit_policies(const BackendUnitRequest& request) {
  MergePolicies policies = request.family.merge_policies;
  const std::string_view id = request.family.id.as_str();
  // Scroll stacking applies to the two interface families alone, and only on request. The change
  // is made on a copy of the family's policies, so other units do not see it.
  if (request.gui_scroll_merge && (id == "common/interface" || id == "interface"))
    policies.named_container = game::eu4::content::NamedContainerPolicy::ScrollStack;
  return policies;
}

std::expected<VanillaLineageOutput, error::MergeError> lineage_pass(const BackendUnitRequest& request, const UnitForm& form,
                                                                    const MergePolicies& policies,
                                                                    const project::ResolutionMap& unit_map) {
  // The handler is built anew from `unit_map` on each call, which is how answers written to the
  // map between two passes reach the next one.
  auto handler = unit_resolution_context(request.unit_path, request.mod_dag.graph, request.mod_dag.overrides, unit_map,
                                         definition_files_of(request));
  if (form.module != nullptr) {
    // A module brings its own graph, base copy and contributors, while a per-path unit takes its
    // graph and overrides from the request.
    const planning::dag_join::PathInputs& module = *form.module;
    auto out = structured::tree_kernel::definition_module_lineage(request.transform, module.dag, module.vanilla,
                                                                  module.contributors, policies,
                                                                  request.base_requirement, handler);
    if (!out) return std::unexpected(unit_error(request.unit_path,
                                                fmt::format("semantic definition-module DAG merge failed: {}", out.error())));
    return std::move(*out);
  }
  planning::dag::DependencyOverrides overrides;
  for (const project::AppliedDepOverride& o : request.mod_dag.overrides) overrides.emplace_back(o.mod_id, o.dep_id);
  const structured::tree_kernel::PerPathLineageRequest lineage{
      {request.unit_path, form.file->contributors, request.mod_dag.graph, request.mod_dag.replace_policy, overrides,
       &request.ast_store, &unit_map, request.playset_names},
      policies,
      request.transform,
      request.base_requirement};
  auto out = structured::tree_kernel::per_path_lineage(lineage, handler);
  if (!out) return std::unexpected(unit_error(request.unit_path, fmt::format("semantic DAG merge failed: {}", out.error())));
  return std::move(*out);
}

// The game's own files of each conflicting definition, where the unit writes one generated file.
void name_source_files(std::vector<resolution::conflict_view::ConflictView>& views,
                       const resolution::conflict_handler::DefinitionSourceFiles* definition_files) {
  if (definition_files == nullptr) return;
  for (auto& view : views) {
    // The lookup goes by the first path component, so a conflict deep inside a definition finds
    // the files of the whole definition. With an empty path the key itself is the top level.
    const std::string& definition = view.address_path.empty() ? view.address_key : view.address_path.front();
    if (const auto found = definition_files->find(definition); found != definition_files->end())
      view.source_files = found->second;
  }
}

// The definition a conflict at `path` lies in: a decision inside its container, else the
// top-level assignment, told apart by its identity label where the merge gave it one
// ("country_event:flavor_eng.1" names one event of a file of `country_event` blocks).
DefinitionAddress definition_address(const game::eu4::content::ContentFamilyDescriptor& family,
                                     std::span<const std::string> path) {
  namespace ks = game::eu4::content::key_source;
  // `path` must not be empty, as its first component is read unchecked below. A container is split
  // off only for families keyed by a container's children, and only when the path goes at least
  // one step into a known decision container.
  const bool contained = family.merge_key_source &&
                         std::holds_alternative<ks::ContainerChildKey>(*family.merge_key_source) &&
                         path.size() >= 2 && std::ranges::find(ks::kDecisionContainers, path[0]) != ks::kDecisionContainers.end();
  if (contained) return {path[0], path[1], {}};
  // The path {"country_event:flavor_eng.1", "option"} gives the key "country_event" and the label
  // "country_event:flavor_eng.1". Without a colon, or with nothing before it, the component is the
  // key and there is no label.
  const std::size_t colon = path[0].find(':');
  if (colon == std::string::npos || colon == 0) return {{}, path[0], {}};
  return {{}, path[0].substr(0, colon), path[0]};
}

// The address components of the definition a conflict at `path` lies in; none for the whole file.
std::vector<std::string> definition_of(const game::eu4::content::ContentFamilyDescriptor& family,
                                       std::span<const std::string> path) {
  if (path.empty()) return {};
  const DefinitionAddress address = definition_address(family, path);
  // The first component is returned uncut, label included: cut down to the key, two events of one
  // file would look like the same definition.
  return address.container.empty() ? std::vector<std::string>{path[0]} : std::vector<std::string>{path[0], path[1]};
}

std::vector<resolution::conflict_view::ConflictView> conflict_views(const BackendUnitRequest& request,
                                                                    const SemanticMergeComputation& computation) {
  std::vector<resolution::conflict_view::ConflictView> views;
  views.reserve(computation.conflicts.size());
  for (const auto& conflict : computation.conflicts) {
    views.push_back(structured::tree_kernel::semantic_conflict_view(request.unit_path, conflict));
    // This is what later tells whether a conflict lies inside a definition already answered whole,
    // so it is filled for each view before any filtering.
    views.back().definition = definition_of(request.family, conflict.conflict.path);
  }
  name_source_files(views, definition_files_of(request));
  for (auto& view : views) name_candidates(view, request.mod_names);
  return views;
}

// Answers can change the merge so that conflicts the user was not asked come up in the next pass;
// those are asked too, a few rounds at most.
constexpr int kAnswerRounds = 4;

// What the report keeps of a conflict the user deferred, as it keeps a rule's deferral.
model::merge::HandlerResolutionRecord user_deferral(const resolution::conflict_view::ConflictView& view) {
  // A known definition is named in place of the exact spot, so deferrals at several spots of one
  // definition give equal records, which `merge_passes` then keeps once.
  std::string place = resolution::conflict_view::address_text(view);
  if (!view.definition.empty()) place = fmt::format("{}", fmt::join(view.definition, "/"));
  return {.path = view.file,
          .action = "defer",
          .source = std::nullopt,
          .rationale = fmt::format("deferred at the conflict question for {}", place)};
}

using resolution::conflict_view::DefinitionChoice;

// A conflict over the whole file has an empty definition and is therefore inside no choice.
bool inside_chosen(std::span<const DefinitionChoice> choices, const std::vector<std::string>& definition) {
  return !definition.empty() &&
         std::ranges::any_of(choices, [&](const DefinitionChoice& c) { return c.definition == definition; });
}

// The first pass; then, while the run's handler decides something, another pass with its answers.
// Conflicts the user deferred are marked so once the passes are done, and recorded for the report,
// once per question. Definitions answered whole go to `choices`; nothing inside them is asked.
std::expected<VanillaLineageOutput, error::MergeError> merge_passes(
    const BackendUnitRequest& request, const UnitForm& form, const MergePolicies& policies,
    project::ResolutionMap& unit_map, const resolution::conflict_handler::DefinitionQuestion& whole,
    std::vector<DefinitionChoice>& choices) {
  auto pass = lineage_pass(request, form, policies, unit_map);
  // A failed pass goes back as it is. Without a handler or a project path there is nobody to ask,
  // so the first pass is final.
  if (!pass || request.handler == nullptr || !request.project_path) return pass;
  // Ids of the conflicts already put to the handler. If round one asks A and B and the answers
  // bring up C, round two still sees what is left of A and B but asks only C.
  std::set<std::string, std::less<>> asked;
  std::vector<std::string> deferred;
  std::vector<model::merge::HandlerResolutionRecord> deferrals;
  // Clearing the `definition` of views in here makes `whole_definition_view` return none for them,
  // so the question about the whole is not put a second time.
  std::set<std::vector<std::string>> merged_inside;
  // Each round runs one more pass at most, so a unit takes no more than five passes: the first and
  // four with answers.
  for (int round = 0; round < kAnswerRounds; ++round) {
    auto views = conflict_views(request, pass->computation);
    std::erase_if(views, [&](const auto& view) {
      return asked.contains(view.conflict_id) || inside_chosen(choices, view.definition);
    });
    // Where the user chose to merge inside, what the answers leave open is asked place by place.
    for (auto& view : views)
      if (merged_inside.contains(view.definition)) view.definition.clear();
    // Everything still open has been asked before or is settled by a choice, so another round
    // could bring nothing new.
    if (views.empty()) break;
    for (const auto& view : views) asked.insert(view.conflict_id);
    auto answers =
        resolve_unit_conflicts(request.unit_path, views, *request.handler, *request.project_path, unit_map, {}, whole);
    if (!answers) return std::unexpected(std::move(answers.error()));
    std::ranges::move(answers->choices, std::back_inserter(choices));
    merged_inside.insert(answers->merged_inside.begin(), answers->merged_inside.end());
    for (const auto& view : views)
      if (std::ranges::find(answers->deferred, view.conflict_id) != answers->deferred.end()) {
        deferred.push_back(view.conflict_id);
        auto record = user_deferral(view);
        if (std::ranges::find(deferrals, record) == deferrals.end()) deferrals.push_back(std::move(record));
      }
    // With nothing recorded the map gives the next pass no new answer, so the current pass stands.
    // Choices made in this round are already in `choices`.
    if (!answers->recorded) break;
    pass = lineage_pass(request, form, policies, unit_map);
    if (!pass) return pass;
  }
  record_deferrals(deferred, unit_map);
  // Each pass replaces the computation before it, so the deferrals are kept aside during the
  // rounds and added to the last one here.
  auto& records = pass->computation.handler_resolutions;
  records.insert(records.end(), std::make_move_iterator(deferrals.begin()), std::make_move_iterator(deferrals.end()));
  return pass;
}

// Decides by the node's label whether its deletion counts as a whole definition; deletions of
// nodes with other labels are left out of the counts.
bool counts_as_deleted_definition(std::string_view label) {
  return label.starts_with(structured::tree_kernel::kAssignmentLabelPrefix) || label == "clausewitz.item" ||
         label == "clausewitz.assignment.entity";
}

// Deleted definitions per mod, in one walk over the deltas.
std::unordered_map<std::string_view, std::uint64_t> deleted_definitions(
    std::span<const structured::tree_kernel::ContributorDelta> deltas) {
  // The keys are views of the deltas' own names, so the map must not outlive `deltas`.
  std::unordered_map<std::string_view, std::uint64_t> out;
  for (const auto& delta : deltas) {
    // Several deltas of one mod add up in the same entry. A mod that deletes nothing gets an entry
    // of 0.
    std::uint64_t& count = out[delta.node];
    for (const auto& observation : delta.observations)
      for (const auto& edit : observation.delta.edits) {
        const auto* deleted = std::get_if<kernel::delta::Delete>(&edit);
        // A deleted node is named by its place in the tree the delta was taken from, so its label
        // is read there, once the tree is known to hold it.
        const auto& tree = *observation.base_tree;
        if (deleted != nullptr && tree.contains(deleted->node.node) &&
            counts_as_deleted_definition(tree.label(deleted->node.node)))
          ++count;
      }
  }
  return out;
}

// A per-path unit's list leaves out the base game and disabled contributors, while a module's
// takes each contributor. The order is the input's; `SourceFiles::mods` sorts it and drops
// repeats.
std::vector<std::string> active_mods(const UnitForm& form) {
  std::vector<std::string> mods;
  if (form.module != nullptr) {
    for (const auto& [id, file] : form.module->contributors) mods.push_back(id);
  } else {
    for (const auto& c : form.file->contributors)
      if (!c.is_base && !c.disabled) mods.push_back(c.id());
  }
  return mods;
}

// For each ignored dependency with both mods in the unit, counts the definitions that the
// dependent mod deletes. Pairs with no deletion are left out, so an empty result can mean either
// no such pair or no deletion.
std::vector<DependencyPairCount> dependency_pair_counts(const BackendUnitRequest& request, const UnitForm& form,
                                                        const SemanticMergeComputation& computation) {
  std::vector<DependencyPairCount> out;
  if (request.ignored_dependency_pairs.empty()) return out;
  const std::vector<std::string> mods = active_mods(form);
  const auto active = [&](const std::string& id) { return std::ranges::find(mods, id) != mods.end(); };
  const auto deleted = deleted_definitions(computation.contributor_deltas);
  for (const project::DepOverride& pair : request.ignored_dependency_pairs) {
    if (!active(pair.mod) || !active(pair.dep)) continue;
    const auto found = deleted.find(pair.mod);
    const std::uint64_t count = found == deleted.end() ? 0 : found->second;
    if (count == 0) continue;
    // The count is kept in 64 bits and capped when narrowed: anything above the 32-bit maximum is
    // reported as that maximum and does not wrap to a small number.
    out.push_back({pair.mod, pair.dep,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()))});
  }
  return out;
}

BackendUnresolved unresolved_result(const BackendUnitRequest& request, const VanillaLineageOutput& lineage,
                                    const project::ResolutionMap& unit_map) {
  const SemanticMergeComputation& computation = lineage.computation;
  std::vector<std::string> listed;
  for (const auto& conflict : computation.conflicts) {
    const std::string place = structured::tree_kernel::readable_address(conflict.conflict.path);
    std::string one = fmt::format("{}: {}", place.empty() ? std::string("the whole file") : place, conflict.reason);
    // Two conflicts at one place that read the same are said once.
    if (std::ranges::find(listed, one) == listed.end()) listed.push_back(std::move(one));
  }
  BackendUnresolved out;
  // The number is of all conflicts, while the list has repeats taken out, so 3 conflicts of which
  // two read the same are announced as 3 and listed as two.
  out.message = fmt::format("structural merge has {} unresolved conflict(s): {}", computation.conflicts.size(),
                            fmt::join(listed, "; "));
  if (lineage.stopped_early) out.message += fmt::format("; merge stopped early: {}", *lineage.stopped_early);
  out.conflicts = describe_unresolved(request.unit_path, computation.conflicts, request.mod_versions);
  // True only when all the conflicts are of the render kind; a single conflict of another kind
  // makes it false.
  out.kelm_failure = std::ranges::all_of(computation.conflicts, [](const auto& conflict) {
    return conflict.conflict.kind == kernel::conflict::ConflictKind::Render;
  });
  // Reads `out.conflicts`, so the descriptors have to be filled in first.
  out.all_deferred_by_rules = all_deferred_by_rules(request.unit_path, out.conflicts, unit_map, definition_files_of(request));
  out.candidate_views = conflict_views(request, computation);
  out.handler_resolutions = computation.handler_resolutions;
  return out;
}

// A per-path unit asks about its exact path, a module about its directory: for
// "common/ideas/x.txt" it asks about "common/ideas". A path without a directory part counts as not
// overridden.
bool overridden_in_store(const BackendUnitRequest& request) {
  if (request.family.definition_module() == nullptr) return request.ast_store.overrides_path(request.unit_path);
  const std::string_view path = request.unit_path;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  return request.ast_store.overrides_directory(path.substr(0, slash));
}

// The base game's whole file as the root of the merge lowered it, when it did so without a
// transform, as the no-op test lowers it.
const kernel::tree::NormalizedTree* lowered_base_file(const structured::tree_kernel::LoweredBase& lowered) {
  // A tree lowered under a transform does not match the plain base file, so null is returned and
  // the caller compares with the base's syntax tree. The pointer belongs to `lowered`.
  if (lowered.transform) return nullptr;
  const auto found = lowered.partitions.find(structured::tree_kernel::PartitionKey::file());
  return found == lowered.partitions.end() ? nullptr : found->second.get();
}

// Each contributor's own parsed file, as the unit's merge read it: a module's views, a per-path
// unit's files loaded from the store on first use and kept for the unit.
class SourceFiles {
 public:
  // Keeps references to the request and the form and a bare pointer to the base, all of which must
  // outlive the object.
  SourceFiles(const BackendUnitRequest& request, const UnitForm& form, const game::eu4::script::ParsedScriptFile* base)
      : request_(request), form_(form), base_(base) {}

  // The contributing mods, in id order.
  std::vector<std::string> mods() const {
    std::vector<std::string> out = active_mods(form_);
    // `std::unique` drops only neighbouring repeats, so the sort has to come first.
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  std::uint64_t precedence_of(std::string_view mod) const {
    if (form_.module != nullptr) return form_.module->dag.precedence_of(std::string(mod));
    for (const auto& contributor : form_.file->contributors)
      if (!contributor.is_base && contributor.id() == mod) return contributor.precedence;
    return 0;
  }

  const game::eu4::script::ParsedScriptFile* file_of(std::string_view mod) {
    if (form_.module != nullptr) {
      const auto found = form_.module->contributors.find(std::string(mod));
      return found == form_.module->contributors.end() ? nullptr : &found->second;
    }
    // The mended copies are made once, on the first request, and go before the stored file, since
    // they are what the merge read for those mods.
    if (!mended_) mend();
    if (const auto found = mended_->find(mod); found != mended_->end()) return found->second.get();
    return stored(mod);
  }

  std::uint64_t precedence_of(const std::string& mod) const {
    if (form_.module != nullptr) return form_.module->dag.precedence_of(mod);
    for (const auto& contributor : form_.file->contributors)
      if (!contributor.is_base && !contributor.disabled && contributor.id() == mod) return contributor.precedence;
    return 0;
  }

 private:
  // The copies the game does not load, mended as the merge read them.
  void mend() {
    // The map is set even when nothing ends up mended, which marks the work as done. The callback
    // below goes to `stored` and not to `file_of`, because mending starts from the mod's own file.
    mended_.emplace();
    planning::dag::DependencyOverrides overrides;
    for (const project::AppliedDepOverride& o : request_.mod_dag.overrides) overrides.emplace_back(o.mod_id, o.dep_id);
    const planning::dag_join::VanillaBaselineRequest baseline{request_.unit_path, form_.file->contributors,
                                                              request_.mod_dag.graph, request_.mod_dag.replace_policy,
                                                              overrides, &request_.ast_store, &request_.resolutions,
                                                              request_.playset_names};
    *mended_ = planning::dag_join::mended_copies(baseline, base_, [&](const std::string& mod) { return stored(mod); });
  }

  // The mod's own file, loaded from the store once for the unit.
  const game::eu4::script::ParsedScriptFile* stored(std::string_view mod) {
    if (const auto found = held_.find(mod); found != held_.end()) return found->second.get();
    for (const auto& contributor : form_.file->contributors) {
      if (contributor.is_base || contributor.disabled || contributor.id() != mod) continue;
      auto loaded = request_.ast_store.verified_ast(contributor.file);
      // A failed load gives null and is not remembered, so a later call tries again.
      if (!loaded) return nullptr;
      // The map holds the shared pointer, so the bare pointer handed out stays good as long as
      // this object does, also when further files are added.
      return held_.emplace(std::string(mod), std::move(*loaded)).first->second.get();
    }
    return nullptr;
  }

  const BackendUnitRequest& request_;
  const UnitForm& form_;
  const game::eu4::script::ParsedScriptFile* base_;
  std::map<std::string, BaseCopy, std::less<>> held_;
  // Empty until `file_of` is first asked for a file of a per-path unit; module units leave it so.
  std::optional<std::map<std::string, BaseCopy, std::less<>>> mended_;
};

// The question about one whole definition: each involved mod's version of it beside the base
// game's. None when no side holds the definition as the merge names it.
std::optional<resolution::conflict_view::ConflictView> whole_definition_view(
    const BackendUnitRequest& request, const BaseCopy& base, SourceFiles& sources, const DefinitionLabeler& label_of,
    std::span<const resolution::conflict_view::ConflictView> inside) {
  // `inside` must hold at least one view. The first one speaks for all of them on file, definition
  // and source files.
  const auto& first = inside.front();
  if (first.definition.empty()) return std::nullopt;
  const DefinitionAddress address = definition_address(request.family, first.definition);
  resolution::conflict_view::ConflictView view;
  view.file = first.file;
  // The definition {"country_decisions", "x"} gives the path {"country_decisions"} and the key
  // "x"; a definition of one component gives an empty path.
  view.address_path.assign(first.definition.begin(), first.definition.end() - 1);
  view.address_key = first.definition.back();
  // The id depends on the definition alone, so it stays the same whichever conflicts inside it are
  // open.
  view.conflict_id = fmt::format("definition:{}", fmt::join(first.definition, "/"));
  view.vanilla = definition_text(base.get(), address, label_of);
  view.source_files = first.source_files;
  view.definition = first.definition;
  view.whole_definition = true;
  std::vector<std::string> mods;
  for (const auto& conflict : inside)
    for (const auto& candidate : conflict.candidates)
      if (std::ranges::find(mods, candidate.mod_id) == mods.end()) mods.push_back(candidate.mod_id);
  // Becomes true once the base or one of the mods has text for the definition. If it stays false
  // there is no version to choose, and the question is dropped.
  bool held = view.vanilla.has_value();
  for (const std::string& mod : mods) {
    const auto* file = sources.file_of(mod);
    if (file == nullptr) continue;
    auto text = definition_text(file, address, label_of);
    held = held || text.has_value();
    // A mod that has a file but not the definition is still offered, with "(removed)" as its text,
    // so that the removal can be chosen like any other version.
    view.candidates.push_back({mod, mod, {}, text.value_or("(removed)"), sources.precedence_of(mod)});
  }
  if (view.candidates.empty() || !held) return std::nullopt;
  name_candidates(view, request.mod_names);
  return view;
}

// Whole-definition answers a project file holds: a `match` naming the file and exactly the
// definition, with `prefer_mod` of a mod of the unit.
void add_persisted_choices(const BackendUnitRequest& request, const project::ResolutionMap& map, SourceFiles& sources,
                           const SemanticMergeComputation& computation, std::vector<DefinitionChoice>& choices) {
  if (map.pattern_rules.empty()) return;
  const std::vector<std::string> mods = sources.mods();
  for (const auto& conflict : computation.conflicts) {
    std::vector<std::string> definition = definition_of(request.family, conflict.conflict.path);
    // A choice made in this run goes before the project file's rules. Since `choices` grows within
    // the loop, a second conflict in the same definition is passed over too.
    if (definition.empty() || inside_chosen(choices, definition)) continue;
    const auto paths = resolution::conflict_handler::conflict_paths(request.unit_path, definition_files_of(request),
                                                                    {definition.front()}, {});
    const std::string address = fmt::format("{}", fmt::join(definition, "/"));
    // The first rule that fits decides. It must prefer a mod of this unit and have an address
    // pattern that matches the whole definition; a rule without an address does not reach this far
    // down.
    for (const project::PatternRule& rule : map.pattern_rules) {
      if (rule.decision.kind != project::ResolutionDecision::Kind::PreferMod || !rule.address ||
          !rule.address->is_match(address) || std::ranges::find(mods, rule.decision.text) == mods.end())
        continue;
      // The conflict can go under several paths, and it is enough that the rule's file pattern
      // matches one of them.
      if (std::ranges::none_of(paths, [&](std::string_view path) { return rule.file.is_match(path); })) continue;
      choices.push_back({std::move(definition), rule.decision.text});
      break;
    }
  }
}

// The definitions answered whole, written as the chosen mods have them; the conflicts inside
// them are settled by the answer.
void apply_choices(const BackendUnitRequest& request, const BaseCopy& base, SourceFiles& sources,
                   const DefinitionLabeler& label_of, std::span<const DefinitionChoice> choices,
                   VanillaLineageOutput& lineage) {
  // Conflicts inside a chosen definition are taken out, so that they no longer make the unit
  // unresolved.
  std::erase_if(lineage.computation.conflicts, [&](const auto& conflict) {
    return inside_chosen(choices, definition_of(request.family, conflict.conflict.path));
  });
  // One replacement a chosen mod, for all the definitions chosen from it: the statements are
  // copied once a mod rather than once a definition.
  std::map<std::string, std::vector<DefinitionAddress>> by_mod;
  for (const DefinitionChoice& choice : choices)
    by_mod[choice.mod_id].push_back(definition_address(request.family, choice.definition));
  for (const auto& [mod, addresses] : by_mod) {
    // With a single candidate, `LastChange` gives the chosen mod's version in either case: it wins
    // where it differs from the base, and where it does not, the base's equal text is written.
    std::vector<FallbackCandidate> chosen{{mod, sources.file_of(mod), sources.precedence_of(mod)}};
    // The merged statements are passed as a copy, so a replacement that is refused leaves them as
    // they were.
    auto replaced = playset_winner_statements(lineage.merged_statements, addresses, base.get(), std::move(chosen),
                                              FallbackRule::LastChange, label_of);
    if (!replaced) continue;
    lineage.merged_statements = std::move(replaced->statements);
    for (const DefinitionAddress& address : addresses)
      lineage.computation.handler_resolutions.push_back(
          {.path = request.unit_path,
           .action = "prefer_mod",
           .source = mod,
           .rationale = answered_choice_rationale(address, mod)});
  }
}

// Definitions keyed by their top-level assignment, or by a field of it (an event by its id), can
// be told apart and given back as written.
bool keyed_by_assignment(const game::eu4::content::ContentFamilyDescriptor& family) {
  namespace ks = game::eu4::content::key_source;
  // A family without a key source, or with any other kind of one, gives false and does not have
  // its single-source text kept.
  return family.merge_key_source && (std::holds_alternative<ks::AssignmentKey>(*family.merge_key_source) ||
                                     std::holds_alternative<ks::FieldValue>(*family.merge_key_source));
}

std::expected<BackendMerged, error::MergeError> merged_result(const BackendUnitRequest& request,
                                                              const MergePolicies& policies, const BaseCopy& base,
                                                              SourceFiles& sources, VanillaLineageOutput lineage,
                                                              std::vector<DependencyPairCount> pair_counts,
                                                              std::vector<StaleVanillaTargetDescriptor> stale,
                                                              const std::vector<model::merge::ConflictFallback>* fallbacks) {
  const bool fallback = fallbacks != nullptr;
  // The conflicting definitions stand as the playset loads them, whatever one source wrote.
  std::set<std::string, std::less<>> as_loaded;
  // The names have the form that `DefinitionAddress::name` gives, such as
  // "country_event:flavor_eng.1" or a container and key joined by a slash.
  if (fallbacks != nullptr)
    for (const auto& one : *fallbacks) as_loaded.insert(one.definition);
  // A reference into `lineage`, so the parts of `lineage` are moved out one by one, each after its
  // last reader.
  const SemanticMergeComputation& computation = lineage.computation;
  std::vector<AstStatement> statements = std::move(lineage.merged_statements);
  transform::gui::apply_scroll_layers(statements, policies);
  // Skipped under a transform, because the sources' own text has not been through it.
  if (keyed_by_assignment(request.family) && !request.transform)
    keep_single_source_text(statements, base.get(), sources.mods(),
                            [&](std::string_view mod) { return sources.file_of(mod); }, request.unit_path, policies,
                            definition_labeler(policies), as_loaded);

  BackendMerged out;
  const bool overridden = overridden_in_store(request);
  // Both the no-op test and the pruning need a base copy that the store does not override.
  // Otherwise the unit is not marked as a no-op and nothing is pruned.
  if (!overridden && base) {
    // The comparison has to see the full statements. Pruning takes out those equal to the base,
    // after which a real no-op would no longer compare as equal.
    const structured::merge::ScriptFileInput merged{base->ast.path, statements};
    // Uses the base tree the merge has already lowered where there is one, which saves lowering
    // the same file again.
    const auto* lowered = lowered_base_file(lineage.lowered_base);
    auto noop = lowered != nullptr ? structured::merge::is_semantic_noop(*lowered, merged, policies)
                                   : structured::merge::is_semantic_noop(base->ast, merged, policies);
    if (!noop)
      return std::unexpected(unit_error(request.unit_path,
                                        fmt::format("failed to compare semantic no-op output: {}", noop.error().display())));
    out.semantic_noop = *noop;
    // Statements equal to the base game's go only where the game still loads the base file: a
    // per-path output replaces it at its path, and below a directory that the merged descriptor
    // replaces the game loads no base-game file.
    if (std::holds_alternative<DefinitionModuleUnitInput>(request.input) && !request.base_hidden) {
      auto pruned = passes::prune_vanilla_equivalent_statements(std::move(statements), base->ast.statements,
                                                                request.family, request.unit_path);
      statements = std::move(pruned.statements);
      out.pruned = pruned.dropped;
    }
  }

  out.merged_values =
      merged_value_records(computation.lineage, computation.contributor_deltas, policies, request.mod_versions);
  // This and the next two groups of records read the statements as the merge left them, so they
  // are gathered before provenance is attached and contributor comments go in.
  std::ranges::move(combined_alternative_records(
                        statements, base.get(), sources.mods(), [&](std::string_view mod) { return sources.file_of(mod); },
                        [&](std::string_view mod) { return sources.precedence_of(mod); }, request.mod_versions,
                        request.unit_path, policies),
                    std::back_inserter(out.merged_values));
  std::ranges::move(replaced_chain_records(
                        statements, base.get(), sources.mods(), [&](std::string_view mod) { return sources.file_of(mod); },
                        [&](std::string_view mod) { return sources.precedence_of(mod); }, request.mod_versions,
                        request.unit_path),
                    std::back_inserter(out.merged_values));
  // A removal can be told only against a base copy. Mods whose file cannot be had are left out,
  // and the definitions standing as loaded are passed along by name.
  if (base) {
    std::vector<RemovingSource> mods;
    for (std::string& mod : sources.mods())
      if (const auto* file = sources.file_of(mod))
        mods.push_back({mod, sources.precedence_of(mod), file->ast.statements});
    auto preserved =
        preserved_removal_records(request.family, base->ast.statements, mods, statements, request.mod_versions, as_loaded);
    std::ranges::move(preserved, std::back_inserter(out.merged_values));
  }
  out.evidence = structured::tree_kernel::project_merge_evidence(lineage.contributors_by_key, lineage.dependency_closure,
                                                                 request.family, &computation.merge_evidence);
  // A fallback's conflicting definitions are the playset's, not the trees the lineage records, so
  // only the merge's own statements are read against it.
  if (!fallback) {
    // The statements are handed over and come back with the provenance attached, so they must be
    // taken from the result before anything else uses them.
    auto tooltips =
        attach_unit_provenance(request, policies, lineage.transform, computation.lineage, std::move(statements));
    if (!tooltips) return std::unexpected(unit_error(request.unit_path, std::move(tooltips.error())));
    statements = std::move(tooltips->statements);
    out.provenance = std::move(tooltips->localisation);
  }

  // Still reads `lineage.contributors_by_key`, which is why that map is moved into the result only
  // at the very end.
  if (request.provenance) insert_contributor_comments(statements, lineage.contributors_by_key, request.mod_names);
  // On unless the option is explicitly false. It runs just before the text is emitted, so that the
  // numbers are written in their normalised form.
  if (request.emit_options.drop_unread_decimals.value_or(true))
    numeric::normalize_numeric_values(request.unit_path, statements, game::eu4::cwt::cwt_query());
  // The text is made last, after each step that changes the statements; without an indent option
  // it is indented with tabs.
  out.text = game::eu4::script::emit::emit_statements_with_indent(statements, request.emit_options.indent.value_or("\t"));

  out.dependency_pair_counts = std::move(pair_counts);
  out.stale_vanilla_targets = std::move(stale);
  out.handler_resolutions = std::move(lineage.computation.handler_resolutions);
  for (const auto& selection : lineage.computation.file_selections) {
    // A path kept as it is goes into one set, any other selection into a map. A later selection
    // for the same path replaces the earlier one.
    if (selection.kind == structured::tree_kernel::FileSelection::Kind::KeepExisting)
      out.kept_files.insert(request.unit_path);
    else
      out.chosen_files.insert_or_assign(request.unit_path, selection);
  }
  out.contributors_by_key = std::move(lineage.contributors_by_key);
  return out;
}


// The merged statements with each conflicting definition as the playset loads it. A per-path
// unit's playset loads its highest-precedence file whole; a module's, per definition, the last
// mod that changed it.
std::expected<std::optional<FallbackStatements>, error::MergeError> fallback_to_playset_winners(
    const BackendUnitRequest& request, const UnitForm& form, const BaseCopy& base, const VanillaLineageOutput& lineage,
    const MergePolicies& policies) {
  const DefinitionLabeler label_of = definition_labeler(policies);
  std::vector<DefinitionAddress> addresses;
  for (const auto& conflict : lineage.computation.conflicts) {
    // A conflict over the whole file names no definition to swap. None is not an error here: the
    // caller then returns the unresolved result without a fallback.
    if (conflict.conflict.path.empty()) return std::nullopt;  // the whole file is in conflict
    addresses.push_back(definition_address(request.family, conflict.conflict.path));
  }
  std::vector<FallbackCandidate> candidates;
  // All contributors are candidates, since the last mod that changed a definition may be a
  // different one for each. The pointers go into the module input.
  if (form.module != nullptr) {
    for (const auto& [id, file] : form.module->contributors)
      candidates.push_back({id, &file, form.module->dag.precedence_of(id)});
    return playset_winner_statements(lineage.merged_statements, addresses, base.get(), std::move(candidates),
                                     FallbackRule::LastChange, label_of);
  }
  // Only the highest-precedence active contributor is needed, as the game loads one file at the
  // path. The strict comparison keeps the first of two equal ones.
  const planning::dag_join::UnitContributor* last = nullptr;
  for (const auto& contributor : form.file->contributors)
    if (!contributor.is_base && !contributor.disabled && (last == nullptr || contributor.precedence > last->precedence))
      last = &contributor;
  if (last == nullptr) return std::nullopt;
  auto loaded = request.ast_store.verified_ast(last->file);
  if (!loaded)
    return std::unexpected(unit_error(request.unit_path,
                                      fmt::format("failed to load the playset's winning file: {}", loaded.error())));
  candidates.push_back({last->id(), loaded->get(), last->precedence});
  auto out = playset_winner_statements(lineage.merged_statements, addresses, base.get(), std::move(candidates),
                                       FallbackRule::WholeFile, label_of);
  // Ownership of the winning file passes to the result, because the bare pointer in the candidate
  // does not keep it alive.
  if (out) out->held = std::move(*loaded);
  return out;
}

BackendUnitResult run_unit(const BackendUnitRequest& request, const UnitForm& form, const BaseCopy& base) {
  // Answers and deferrals are written into this copy, so the run's own resolutions stay unchanged
  // for the other units.
  project::ResolutionMap unit_map = unit_resolution_map(request.resolutions);
  const MergePolicies policies = unit_policies(request);
  // Shared by the questions, the choices and the report records, so that a mod's file is loaded
  // and mended once for all of them.
  SourceFiles sources(request, form, base.get());
  const DefinitionLabeler label_of = definition_labeler(policies);
  // Captures locals by reference, so it may be called only while this function runs.
  const resolution::conflict_handler::DefinitionQuestion whole = [&](auto inside) {
    return whole_definition_view(request, base, sources, label_of, inside);
  };
  std::vector<DefinitionChoice> choices;
  auto lineage = merge_passes(request, form, policies, unit_map, whole, choices);
  if (!lineage) return std::move(lineage.error());
  // Comes after the passes, so that the user's answers are already in `choices` and go before
  // rules from the project file.
  add_persisted_choices(request, unit_map, sources, lineage->computation, choices);
  // Has to come before the test for conflicts below, or conflicts already settled by a choice
  // would still leave the unit unresolved.
  apply_choices(request, base, sources, label_of, choices, *lineage);
  const SemanticMergeComputation& computation = lineage->computation;

  // Needs the deltas and the lowered base, so it runs before `lineage` is moved into
  // `merged_result`.
  auto stale = detect_stale_semantic_targets(request.unit_path, computation.contributor_deltas, base.get(), policies,
                                             request.mod_versions, request.transform, &lineage->lowered_base);
  if (!stale) return unit_error(request.unit_path, std::move(stale.error()));
  auto pair_counts = dependency_pair_counts(request, form, computation);

  if (!computation.conflicts.empty()) {
    // Built first, since the fallback below moves `lineage` away and the conflict descriptions are
    // read from it.
    BackendUnresolved unresolved = unresolved_result(request, *lineage, unit_map);
    // A merge that stopped early is no ground for a fallback, so the conflicts are returned alone.
    if (lineage->stopped_early) return unresolved;
    auto fallback = fallback_to_playset_winners(request, form, base, *lineage, policies);
    if (!fallback) return std::move(fallback.error());
    if (!*fallback) return unresolved;
    // `fallback` itself stays in scope until the text is emitted: it holds the winner's file, into
    // which these statements may point, and the list that `merged_result` reads through a pointer.
    lineage->merged_statements = std::move((*fallback)->statements);
    auto merged = merged_result(request, policies, base, sources, std::move(*lineage), std::move(pair_counts),
                                std::move(*stale), &(*fallback)->fallbacks);
    if (!merged) return std::move(merged.error());
    // The decisions stay with the conflict record; the fallback adds none of its own.
    merged->handler_resolutions.clear();
    unresolved.fallback = std::move(*merged);
    // Moved only now, because `merged_result` was still reading this list.
    unresolved.fallbacks = std::move((*fallback)->fallbacks);
    return unresolved;
  }
  auto merged =
      merged_result(request, policies, base, sources, std::move(*lineage), std::move(pair_counts), std::move(*stale), nullptr);
  if (!merged) return std::move(merged.error());
  return std::move(*merged);
}

// Returns the first base contributor's parsed file. A unit without one gives a null pointer and no
// error, and later steps test for it; a base file that fails to load is an error.
std::expected<BaseCopy, error::MergeError> load_base_copy(const BackendUnitRequest& request, const FileUnitInput& input) {
  for (const auto& contributor : input.contributors) {
    if (!contributor.is_base) continue;
    auto loaded = request.ast_store.verified_ast(contributor.file);
    if (!loaded)
      return std::unexpected(unit_error(
          request.unit_path, fmt::format("failed to load verified vanilla AST for stale target detection: {}", loaded.error())));
    return std::move(*loaded);
  }
  return nullptr;
}

BackendUnitResult analyze_file(const BackendUnitRequest& request, const FileUnitInput& input) {
  write_stderr(fmt::format("[merge] structural file: start {}\n", request.unit_path));
  const auto start = std::chrono::steady_clock::now();
  auto base = load_base_copy(request, input);
  // A base that fails to load ends the unit here, so its start line has no matching done line.
  if (!base) return std::move(base.error());
  BackendUnitResult result = run_unit(request, UnitForm{&input, nullptr}, *base);
  // The time includes loading the base copy. The steady clock keeps it from jumping when the
  // system time is changed.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  write_stderr(fmt::format("[merge] structural file: done {} elapsed_ms={}\n", request.unit_path, elapsed.count()));
  return result;
}

BackendUnitResult analyze_module(const BackendUnitRequest& request, const DefinitionModuleUnitInput& input) {
  // The module input outlives the run: the unit borrows its base-game file instead of copying it.
  BaseCopy base;
  // A shared pointer made with an empty owner: it points at the module's file without owning it,
  // yet still tests as non-null, so later `if (base)` checks hold.
  if (input.module->vanilla) base = BaseCopy(BaseCopy(), &*input.module->vanilla);
  return run_unit(request, UnitForm{nullptr, input.module}, base);
}

}  // namespace

BackendUnitResult GumtreePcsNwayBackend::analyze(const BackendUnitRequest& request) const {
  if (const auto* file = std::get_if<FileUnitInput>(&request.input)) return analyze_file(request, *file);
  // An input that is not the file form must be the module form; `std::get` throws on anything
  // else.
  return analyze_module(request, std::get<DefinitionModuleUnitInput>(request.input));
}

}  // namespace kelm::merge::backend
