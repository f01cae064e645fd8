/*
 * Finds the merge unit that writes common/cultures, loads each contributor's view of it and parses
 * every view into a catalogue before any rename is considered. plan_culture_adaptation does the
 * loading and then hands over to plan_from_views, which passes the catalogues and the
 * correspondence to the completion steps. An empty plan leaves the family to the plain merge, a
 * withheld plan carries findings, and a completed one carries the correspondence and the rewritten
 * files. The context given to those steps borrows its parts, so the merge plan, the views and the
 * catalogues must stay alive until the plan is returned.
 */
#include "kelm/merge/transform/culture/adapt/culture_plan.h"

#include <fmt/format.h>

#include <utility>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/logging/log.h"
#include "kelm/merge/plan/merge_plan_builder.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/culture/adapt/culture_document_view.h"
#include "kelm/merge/transform/culture/adapt/culture_plan_steps.h"
#include "kelm/merge/transform/culture/adapt/undecided_rename_entries.h"
#include "kelm/merge/transform/culture/dag/culture_parent_view.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/util/assert.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

namespace cultures = game::eu4::cultures;
using correspondence::BuiltCorrespondence;
using kelm::input::resolve::InputInventory;
using model::game_path::GamePathBuf;
using model::merge::MergeModuleOutput;
using model::merge::MergeModuleTarget;
using model::merge::MergePlanEntry;
using model::merge::MergePlanResult;

constexpr std::string_view kPlanLog = "kelm::merge::transform::culture";
// Each contributor's whole module is read as one document under this path, which lies where a
// culture document must.
constexpr std::string_view kMergedCultureDocument = "common/cultures/merged.txt";
constexpr std::string_view kInvalidReviewedMapping = "invalid_reviewed_culture_mapping";

// The first definition-module unit with a member in common/cultures, with that member.
struct CultureUnit {
  // Both pointers lead into the searched merge plan, which must outlive the unit; the paths are
  // copies.
  const MergePlanEntry* entry = nullptr;
  const MergeModuleOutput* member = nullptr;
  std::set<GamePathBuf> paths;  // the unit's game paths
};

std::optional<CultureUnit> find_culture_unit(const MergePlanResult& plan) {
  for (const auto& entry : plan.paths) {
    const auto* module = std::get_if<MergeModuleTarget>(&entry.target.value);
    if (module == nullptr) continue;
    for (const auto& member : module->outputs) {
      if (member.namespace_prefix != "common/cultures") continue;
      return CultureUnit{&entry, &member, {module->input_paths.begin(), module->input_paths.end()}};
    }
  }
  return std::nullopt;
}

// The views' catalogues: the base game's, then each mod's that has a module document, in the
// dependency graph's node order.
struct ModuleCatalogs {
  cultures::CultureCatalog base;
  // A mod without a module document leaves no gap, so an index into this vector is not an index
  // into the graph's order.
  std::vector<cultures::CultureCatalog> mods;
};

std::expected<cultures::CultureCatalog, std::vector<cultures::CultureFinding>> merged_catalog(
    const game::eu4::script::ParsedScriptFile& document) {
  // Parsed once, on the first call, and shared by every later one.
  static const GamePathBuf merged = [] {
    auto path = GamePathBuf::parse(kMergedCultureDocument);
    KELM_ASSERT(path.has_value(), "culture document path");
    return std::move(*path);
  }();
  // The outer path meets the rule on where culture documents lie, while the syntax tree keeps the
  // path the contributor's document came with.
  const cultures::CultureDocument documents[] = {
      {merged, game::eu4::script::parser::AstFile{document.relative_path, document.ast.statements}}};
  return cultures::parse_culture_hierarchy(documents);
}

// None (after a warning naming the first finding) when a document is no culture hierarchy.
std::optional<ModuleCatalogs> module_catalogs(const model::merge::DefinitionModuleInputs& views,
                                              const planning::dag::ModDag& mod_dag) {
  // A failed parse must bring at least one finding, because front() is read without a check.
  const auto failed = [](std::string_view source, const std::vector<cultures::CultureFinding>& findings) {
    KELM_WARN(kPlanLog, "culture adaptation left to the plain merge: the culture module of {} is no hierarchy: {}",
              source, findings.front().message);
    return std::nullopt;
  };
  // The vanilla view is dereferenced unchecked; plan_culture_adaptation returns before this point
  // when there is none.
  auto base = merged_catalog(*views.module.vanilla);
  if (!base) return failed(model::merge::kBaseGameSource, base.error());
  ModuleCatalogs catalogs{std::move(*base), {}};
  // Walking the graph's order, not the contributors' own, gives the catalogues the order on which
  // the later search for the first mod defining a culture depends.
  for (const auto& mod : mod_dag.order) {
    const auto document = views.module.contributors.find(mod);
    if (document == views.module.contributors.end()) continue;
    auto catalog = merged_catalog(document->second);
    // One unreadable mod module gives up the whole adaptation, not just that mod's share of it.
    if (!catalog) return failed(mod, catalog.error());
    catalogs.mods.push_back(std::move(*catalog));
  }
  return catalogs;
}

// The checks of one reviewed rename against the module views; its failure text, or none after
// the rename is recorded.
std::optional<std::string> check_reviewed_rename(const model::merge::DefinitionModuleInputs& views,
                                                 const project::cultures::CultureRenameEntry& rename,
                                                 dag::ReviewedCultureMapping& reviewed) {
  const auto document = views.module.contributors.find(rename.mod);
  if (document == views.module.contributors.end())
    return fmt::format("reviewed culture contributor `{}` has no active module view", rename.mod);
  auto catalog = culture_document_view(document->second);
  if (!catalog) return std::move(catalog.error());
  // The target has to be present in the mod's loaded view, not merely written in one of its files,
  // since a later definition may have replaced the one the user reviewed.
  const auto target = catalog->cultures.find(rename.to);
  if (target == catalog->cultures.end())
    return fmt::format("reviewed target `{}` does not survive module loading for {}:{}", rename.to, rename.mod,
                       rename.file);
  const auto winners = views.winning_definitions.find(rename.mod);
  // Winners are recorded per mod and then per group, so ownership of a culture is judged by the
  // group it sits in. For a target b in group g, the entry for g must name both the rename's mod
  // and its file; if another file won g, the rename is refused even though b exists.
  const auto* winner = [&]() -> const model::merge::WinningDefinition* {
    if (winners == views.winning_definitions.end()) return nullptr;
    const auto found = winners->second.find(target->second.group);
    return found == winners->second.end() ? nullptr : &found->second;
  }();
  if (winner == nullptr || winner->mod_id != rename.mod || winner->path != rename.file)
    return fmt::format("reviewed culture target `{}` is not owned by the winning definition from {}:{}", rename.to,
                       rename.mod, rename.file);
  // Recorded only once every check has passed, so a refused rename leaves no trace in the mapping.
  reviewed[rename.mod][rename.from] = rename.to;
  return std::nullopt;
}

// The reviewed mapping, or the one finding of the first rename that fails its checks.
std::expected<dag::ReviewedCultureMapping, cultures::CultureFinding> check_reviewed_renames(
    const model::merge::DefinitionModuleInputs& views, std::span<const project::cultures::CultureRenameEntry> renames) {
  // The finding has no location because the fault lies in the reviewed configuration, not in a
  // script file.
  const auto refused = [](std::string message) {
    return std::unexpected(cultures::CultureFinding{kInvalidReviewedMapping, std::move(message), std::nullopt});
  };
  // The renames are wrapped in a configuration whose other lists are empty, so the general
  // validation looks at them alone, before any view is consulted.
  const project::cultures::CultureConfig config{{renames.begin(), renames.end()}, {}, {}};
  if (auto valid = config.validate(); !valid) return refused(std::move(valid.error()));
  dag::ReviewedCultureMapping reviewed;
  for (const auto& rename : renames)
    if (auto failure = check_reviewed_rename(views, rename, reviewed)) return refused(std::move(*failure));
  return reviewed;
}

// The plan from the loaded module views on (step 6 onwards).
std::expected<CulturePlan, error::MergeError> plan_from_views(const InputInventory& inputs,
                                                              const CulturePlanArguments& arguments,
                                                              const CultureUnit& unit,
                                                              const game::eu4::content::ContentFamilyDescriptor& family,
                                                              const planning::dag::ModDag& mod_dag,
                                                              const model::merge::DefinitionModuleInputs& views) {
  const auto catalogs = module_catalogs(views, mod_dag);
  if (!catalogs) return CulturePlan{};
  // Refers to the local catalogues and to the unit's paths, so it must not be kept beyond this
  // call.
  const CulturePlanContext context{inputs, arguments, catalogs->base, catalogs->mods, unit.paths};
  // A failure is not returned here: it is turned into a correspondence finding below, so that a
  // bad review ends in a withheld plan with notes instead of a merge error.
  auto reviewed = check_reviewed_renames(views, arguments.renames);

  // The result has three outcomes: an empty optional means an empty plan, an error means a
  // withheld plan, and a value goes on to completion. The optional has to be tested before the
  // expected inside it.
  auto observed = timing::timed_stage("culture: correspondence", [&]() -> std::optional<BuiltCorrespondence> {
    if (!reviewed) return BuiltCorrespondence(std::unexpected(correspondence::CultureFindings{reviewed.error()}));
    return dag::culture_parent_view({unit.member->output_path.as_str(), views.module.dag, &*views.module.vanilla,
                                     views.module.contributors, family.merge_policies, *reviewed});
  });
  if (!observed) return CulturePlan{};
  if (!*observed) return withheld_culture_plan(context, observed->error());
  auto plan = complete_culture_plan(context, std::move(**observed));
  // Comes after completion because that is what fills the plan's undecided renames.
  if (plan) plan->undecided_entries = undecided_rename_entries(inputs, views, plan->undecided);
  return plan;
}

}  // namespace

std::expected<CulturePlan, error::MergeError> plan_culture_adaptation(const InputInventory& inputs,
                                                                      const CulturePlanArguments& arguments) {
  if (!inputs.base_snapshot) return CulturePlan{};
  // Kept in a named local because the culture unit found in it holds pointers into it.
  const MergePlanResult merge_plan =
      timing::timed_stage("culture: plan", [&] { return plan::build_merge_plan(inputs, true); });
  const auto unit = find_culture_unit(merge_plan);
  if (!unit) return CulturePlan{};
  const auto* family = game::eu4::content::families::eu4().family_for_path(unit->member->output_path);
  // The path comes from the planner itself, so a missing family is a broken program rather than
  // bad input.
  KELM_ASSERT(family != nullptr, "planned culture family");
  // Its diagnostics belong to the merge's own graph, which reports them.
  const planning::dag::ModDag mod_dag = planning::dag::build_mod_dag(inputs.mods);

  auto views = timing::timed_stage("culture: module views", [&] {
    const model::merge::ModuleRunData run{inputs.documents, inputs.semantic_snapshot_inputs, inputs.mods, mod_dag,
                                          inputs.game_version, arguments.include_base};
    return model::merge::load_definition_module_inputs(*unit->entry, *unit->member, run, *family, arguments.loader);
  });
  // A load failure is reduced to a warning and an empty plan, whereas errors from the completion
  // steps are passed to the caller.
  if (!views) {
    KELM_WARN(kPlanLog, "culture adaptation left to the plain merge: the culture module did not load: {}",
              views.error().message);
    return CulturePlan{};
  }
  // Without a base game module there is no ancestor to compare the mods with, and the later steps
  // dereference it.
  if (!views->module.vanilla) return CulturePlan{};
  return plan_from_views(inputs, arguments, *unit, *family, mod_dag, *views);
}

}  // namespace kelm::merge::transform::culture::adapt
