/*
 * Plans what becomes of each document in the input inventory. PlanBuilder sends a document to a
 * database group, to a definition-module group or straight to an entry of its own; groups are
 * planned only once all documents have been seen, because their entries need the full list of
 * files. The finished entries are sorted by output path and checked against the inventory, and the
 * first error ends planning and becomes a message in an otherwise empty plan. Priority boosts
 * change the inventory itself, so build_merge_plan_stage applies them before planning.
 */
#include "kelm/merge/plan/merge_plan_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "kelm/game/eu4/content/engine_load_rules.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/plan/plan_entries.h"
#include "kelm/merge/plan/unloaded_files.h"
#include "kelm/merge/timing/timed_stage.h"

namespace kelm::merge::plan {

using game::eu4::content::ContentFamilyDescriptor;
using game::eu4::content::DefinitionModulePolicy;
using game::eu4::content::DefinitionOutputMode;
using game::eu4::content::RuleFile;
using input::resolve::InputInventory;
using input::resolve::InventoryContributor;
using model::game_path::GamePath;
using model::game_path::GamePathBuf;
using model::merge::MergeModuleOutput;
using model::merge::MergePlanEntry;
using model::merge::MergePlanResult;
using model::merge::MergePlanStrategy;

namespace {

using Stop = std::unexpected<std::string>;
using GroupFiles = std::vector<std::pair<GamePathBuf, const Contributors*>>;

// The files' contributor pointers lead into the inventory, so its documents must not change while
// groups exist.
struct ModuleGroup {
  DefinitionModulePolicy policy;
  GroupFiles files;
};

// Neither the base game nor a merge base counts as a mod; such files alone do not make a unit
// worth merging.
bool is_mod_contributor(const InventoryContributor& c) { return !c.is_base_game && !c.is_merge_base; }

// Meant for one build() call, which moves the entries out. It keeps a reference to the inventory,
// which must outlive it.
class PlanBuilder {
 public:
  PlanBuilder(const InputInventory& inventory, const RuleFile* rules)
      : inventory_(inventory), families_(game::eu4::content::families::eu4()), rules_(rules) {
    // Replaced directories are pooled over all mods; a mod without a descriptor adds none.
    for (const auto& mod : inventory.mods) {
      if (!mod.descriptor) continue;
      for (const auto& dir : mod.descriptor->replace_path) replace_paths_.push_back(dir.str());
    }
  }

  std::expected<std::vector<MergePlanEntry>, std::string> build() {
    for (const auto& [text, contributors] : inventory_.documents) {
      if (game_never_loads(text)) continue;
      auto path = GamePathBuf::parse(text);
      // One path that does not parse fails the whole plan; the document is not skipped.
      if (!path) return Stop(path.error().display());
      if (auto done = classify_path(std::move(*path), contributors); !done) return Stop(done.error());
    }
    // Both group maps are ordered by key, so groups are planned in the same order for the same
    // inventory.
    for (auto& [key, group] : module_groups_) {
      if (auto done = plan_module_group(key.first, key.second, group); !done) return Stop(done.error());
    }
    for (auto& [database, files] : database_groups_) {
      if (auto done = plan_database_group(database, files); !done) return Stop(done.error());
    }
    // Single entries were added before grouped ones, so the order is restored here. A module sorts
    // under its first output, and entries with equal outputs keep their planning order.
    std::ranges::stable_sort(entries_, {}, [](const MergePlanEntry& e) { return e.output_path().as_str(); });
    if (auto checked = check_snapshot(); !checked) return Stop(checked.error());
    // entries_ is a member, so without the explicit move it would be copied.
    return std::move(entries_);
  }

 private:
  const ContentFamilyDescriptor* family_of(GamePath path) const { return families_.family_for_path(path); }

  // Has three outcomes: an error, no database, or the database's name. Without rules no path
  // belongs to a database, and files are then grouped by definition module alone.
  std::expected<std::optional<std::string>, std::string> database_of(GamePath path) const {
    if (rules_ == nullptr) return std::nullopt;
    auto database = game::eu4::content::engine_database_for_path(*rules_, path);
    if (!database) return Stop(database.error());
    if (!*database) return std::nullopt;
    return std::string(**database);
  }

  bool replaces_directory(std::string_view dir) const {
    return std::ranges::any_of(replace_paths_, [&](const std::string& replaced) { return covers_directory(replaced, dir); });
  }

  void add_single(GamePath path, const Contributors& contributors) {
    entries_.push_back(classify_plan_entry(path, contributors, family_of(path), inventory_.semantic_snapshot_inputs));
  }

  std::expected<void, std::string> classify_path(GamePathBuf path, const Contributors& contributors) {
    auto database = database_of(path);
    if (!database) return Stop(database.error());
    // The database is asked first, so a file that belongs to one never joins a module group, even
    // if its family has a module policy.
    if (*database) {
      database_groups_[**database].emplace_back(std::move(path), &contributors);
      return {};
    }
    const ContentFamilyDescriptor* family = family_of(path);
    const DefinitionModulePolicy* policy = family != nullptr ? family->definition_module() : nullptr;
    if (policy == nullptr) {
      add_single(path, contributors);
      return {};
    }
    auto output = GamePathBuf::parse(policy->output_path);
    if (!output) return Stop(output.error().display());
    // The module's output path is looked up as well as the file's own: if the output belongs to a
    // database, the file is planned singly.
    auto output_database = database_of(*output);
    if (!output_database) return Stop(output_database.error());
    // Only files directly in the namespace directory join. For the prefix "common/ideas",
    // "common/ideas/a.txt" does, while "common/ideas/sub/a.txt" has another parent and is planned
    // singly.
    if (!*output_database && qualifies_for_structural_merge(path, family) &&
        path.as_path().parent() == policy->namespace_prefix) {
      const std::string_view prefix = policy->namespace_prefix;
      // Takes the last component: "common/ideas" gives "ideas". Without a slash, rfind returns
      // npos, and npos + 1 wraps to 0, so the whole prefix is the name.
      const std::string module(prefix.substr(prefix.rfind('/') + 1));
      // try_emplace leaves an existing group alone, so the policy stays that of the first file to
      // open it.
      auto [it, created] = module_groups_.try_emplace({std::string(family->id.as_str()), module}, ModuleGroup{*policy, {}});
      it->second.files.emplace_back(std::move(path), &contributors);
      return {};
    }
    add_single(path, contributors);
    return {};
  }

  bool any_mod_contributor(const GroupFiles& files) const {
    return std::ranges::any_of(files, [](const auto& file) {
      return std::ranges::any_of(*file.second, is_mod_contributor);
    });
  }

  static PlannedModuleOutput planned_output(const DefinitionModulePolicy& policy) {
    return {policy.output_path, policy.namespace_prefix, policy.output_mode == DefinitionOutputMode::ReplaceNamespace};
  }

  // Contributors, strategy, winner and notes of a module unit over `files`.
  MergePlanEntry module_entry(model::merge::MergeUnitId id, const GroupFiles& files,
                              std::vector<MergeModuleOutput> outputs) const {
    model::merge::MergeModuleTarget target{.id = std::move(id), .input_paths = {}, .outputs = std::move(outputs)};
    std::vector<ModuleFile> members;
    for (const auto& [path, contributors] : files) {
      target.input_paths.push_back(path);
      members.emplace_back(path.str(), contributors);
    }
    MergePlanEntry entry{.target = {std::move(target)}};
    entry.contributors = module_contributors(members);
    // Structural merging is assumed until some file of the unit has a reason against it.
    entry.strategy = MergePlanStrategy::StructuralMerge;
    for (const auto& [path, contributors] : files) {
      if (auto block = structural_contributors_block(path, *contributors, inventory_.semantic_snapshot_inputs)) {
        entry.strategy = MergePlanStrategy::ManualConflict;
        entry.notes.push_back(block->display());
        // The first blocked file settles the whole unit: it returns with that one note and no
        // winner, but with its contributors filled in.
        return entry;
      }
    }
    // The last contributor wins, so the order of the list decides; an empty list leaves no winner.
    if (!entry.contributors.empty()) entry.winner = entry.contributors.back();
    return entry;
  }

  std::expected<void, std::string> plan_module_group(const std::string& family_id, const std::string& module,
                                                     const ModuleGroup& group) {
    // With no mod file in the group and no mod replacing its directory there is nothing to merge,
    // so each file gets an entry of its own.
    if (!any_mod_contributor(group.files) && !replaces_directory(group.policy.namespace_prefix)) {
      for (const auto& [path, contributors] : group.files) add_single(path, *contributors);
      return {};
    }
    // A module has a single output policy; the array lets it share the output code with databases,
    // which may have several.
    const PlannedModuleOutput planned[] = {planned_output(group.policy)};
    auto outputs = module_namespaces(module_outputs(planned, replace_paths_));
    if (!outputs) return Stop(outputs.error());
    entries_.push_back(module_entry({family_id, module}, group.files, std::move(*outputs)));
    return {};
  }

  // Plans all files of one database as a single unit, even when they lie in several namespace
  // directories. The database's name serves as both family and module in the unit's id.
  std::expected<void, std::string> plan_database_group(const std::string& database, const GroupFiles& files) {
    const bool replaced = std::ranges::any_of(
        files, [&](const auto& file) { return replaces_directory(file.first.as_path().parent()); });
    // Keyed by namespace, so many files of one directory ask for one output. The keys view the
    // prefix in the family's policy, not in the copy stored as the value.
    std::map<std::string_view, DefinitionModulePolicy> policies;
    std::vector<std::string_view> unstructured;
    // An untouched database leaves policies empty and so falls through to single entries below.
    if (any_mod_contributor(files) || replaced) {
      for (const auto& [path, contributors] : files) {
        const ContentFamilyDescriptor* family = family_of(path);
        const DefinitionModulePolicy* policy = family != nullptr ? family->definition_module() : nullptr;
        if (policy != nullptr && qualifies_for_structural_merge(path, family)) {
          policies.insert_or_assign(policy->namespace_prefix, *policy);
        } else {
          unstructured.push_back(path.as_str());
        }
      }
    }
    // Also reached when mods did touch the database but none of its files qualifies for a
    // structural merge.
    if (policies.empty()) {
      for (const auto& [path, contributors] : files) add_single(path, *contributors);
      return {};
    }
    std::vector<PlannedModuleOutput> planned;
    for (const auto& [prefix, policy] : policies) planned.push_back(planned_output(policy));
    auto outputs = module_namespaces(module_outputs(planned, replace_paths_));
    if (!outputs) return Stop(outputs.error());
    MergePlanEntry entry = module_entry({database, database}, files, std::move(*outputs));
    // One unfit file among five is enough to defer all five. This overrides what module_entry
    // chose: the winner is cleared, and the notes are replaced, so a blocking note set there gives
    // way to this one.
    if (!unstructured.empty()) {
      entry.strategy = MergePlanStrategy::ManualConflict;
      entry.winner.reset();
      entry.notes = {fmt::format("Database {} cannot merge {} structurally; the complete database unit is deferred",
                                 database, fmt::join(unstructured, ", "))};
    }
    entries_.push_back(std::move(entry));
    return {};
  }

  // Checks that an input of a finished entry is in the inventory and, where a structural merge may
  // need it, that its contributors were parsed.
  std::expected<void, std::string> check_input(const MergePlanEntry& entry, GamePath path) const {
    const auto found = inventory_.documents.find(std::string(path.as_str()));
    if (found == inventory_.documents.end()) {
      return Stop(fmt::format("merge plan input {} is missing from the input inventory", path.as_str()));
    }
    const ContentFamilyDescriptor* family = family_of(path);
    // Files that cannot be merged structurally need no parse status.
    if (!qualifies_for_structural_merge(path, family)) return {};
    const Contributors& contributors = found->second;
    const bool single = std::holds_alternative<model::merge::MergeFileTarget>(entry.target.value);
    // A lone file from a definition module that no mod supplies is exempt; inside a module target
    // the same file is still checked.
    if (single && family->definition_module() != nullptr &&
        std::ranges::none_of(contributors, is_mod_contributor)) {
      return {};
    }
    for (const auto& contributor : contributors) {
      if (contributor.parse_ok) continue;
      // The command offered depends on where the contributor comes from: the base game's data is
      // rebuilt, while for others the mod cache is cleared.
      const char* remedy = contributor.is_base_game
                               ? "kelm data build eu4 --from-game-path <EU4_ROOT> --game-version auto --install"
                               : "kelm cache clear --layer mods --yes";
      return Stop(fmt::format(
          "structural merge snapshot invariant violated for {} from {}: missing parse status; run `{}` and retry",
          path.as_str(), contributor.contributor, remedy));
    }
    return {};
  }

  // Checks inputs and not outputs, since a module's output need not exist in the inventory. It
  // runs after the sort, so the failure reported is the first in output order.
  std::expected<void, std::string> check_snapshot() const {
    for (const auto& entry : entries_) {
      if (const auto* file = std::get_if<model::merge::MergeFileTarget>(&entry.target.value)) {
        if (auto ok = check_input(entry, file->path); !ok) return ok;
        continue;
      }
      for (const auto& path : std::get<model::merge::MergeModuleTarget>(entry.target.value).input_paths) {
        if (auto ok = check_input(entry, path); !ok) return ok;
      }
    }
    return {};
  }

  const InputInventory& inventory_;
  const game::eu4::content::families::ContentFamilyRegistry& families_;
  const RuleFile* rules_;
  std::vector<std::string> replace_paths_;
  // Keyed by family id and module name, so modules of the same name in different families stay
  // apart.
  std::map<std::pair<std::string, std::string>, ModuleGroup> module_groups_;
  std::map<std::string, GroupFiles> database_groups_;
  std::vector<MergePlanEntry> entries_;
};

// Adds a signed boost and stops at the ends of the range: 5 with 3 gives 8, 5 with -10 gives 0.
// The limits are tested before the arithmetic because unsigned values would wrap, turning a strong
// demotion into a huge precedence.
std::uint64_t boosted(std::uint64_t precedence, std::int32_t boost) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (boost >= 0) {
    const auto up = static_cast<std::uint64_t>(boost);
    return precedence > kMax - up ? kMax : precedence + up;
  }
  // The magnitude of INT32_MIN does not fit; it counts as INT32_MAX.
  const auto down = boost == std::numeric_limits<std::int32_t>::min()
                        ? static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                        : static_cast<std::uint64_t>(-static_cast<std::int64_t>(boost));
  return precedence < down ? 0 : precedence - down;
}

}  // namespace

// Without a known game version there are no rules, and no file is then assigned to a database.
MergePlanResult build_merge_plan(const InputInventory& inventory, bool include_game_base) {
  const RuleFile* rules =
      inventory.game_version ? game::eu4::content::load_rules_for_version(*inventory.game_version) : nullptr;
  return build_merge_plan_with_rules(inventory, include_game_base, rules);
}

MergePlanResult build_merge_plan_with_rules(const InputInventory& inventory, bool include_game_base,
                                            const RuleFile* rules) {
  MergePlanResult plan;
  plan.game = "eu4";
  plan.playset_name = inventory.playset.name;
  plan.generated_at = plan_generated_at();
  plan.include_game_base = include_game_base;
  auto entries = PlanBuilder(inventory, rules).build();
  // A failed plan still carries the game, playset name and time, but no paths and a tally of
  // zeros; the message is what marks it as failed.
  if (!entries) {
    model::merge::push_plan_message(plan, std::move(entries.error()));
    return plan;
  }
  plan.paths = std::move(*entries);
  plan.strategies = model::merge::MergePlanStrategies::tally(plan.paths);
  return plan;
}

// Changes the inventory in place, so a second call with the same boosts would add them again.
// Base-game and merge-base contributors keep their precedence.
void apply_priority_boosts(InputInventory& inventory, const std::map<std::string, std::int32_t, std::less<>>& boosts) {
  if (boosts.empty()) return;
  for (auto& [path, contributors] : inventory.documents) {
    for (auto& contributor : contributors) {
      if (!is_mod_contributor(contributor)) continue;
      if (const auto boost = boosts.find(contributor.contributor); boost != boosts.end()) {
        contributor.precedence = boosted(contributor.precedence, boost->second);
      }
    }
    // A lone contributor has no order to restore. Longer lists are sorted whether or not one of
    // their members was boosted.
    if (contributors.size() < 2) continue;
    // On equal precedence false sorts before true, so mods come after the base game, and names
    // settle what is left. A mod at 3 with a boost of -5 stops at 0; beside a base game at 0 it
    // still sorts last.
    std::ranges::stable_sort(contributors, [](const InventoryContributor& a, const InventoryContributor& b) {
      return std::tuple(a.precedence, is_mod_contributor(a), std::string_view(a.contributor)) <
             std::tuple(b.precedence, is_mod_contributor(b), std::string_view(b.contributor));
    });
  }
}

MergePlanResult build_merge_plan_stage(InputInventory& inventory, const project::ResolutionMap& resolutions,
                                       bool include_game_base) {
  // Must come before the planning below, which reads the contributors' precedence and order from
  // the inventory.
  apply_priority_boosts(inventory, resolutions.mod_priority_boost);
  return timing::timed_stage(
      "build_merge_plan", [&] { return build_merge_plan(inventory, include_game_base); },
      [](const MergePlanResult& plan) {
        const auto& s = plan.strategies;
        return fmt::format(
            "total_paths={} copy_through={} last_writer_overlay={} structural_merge={} localisation_merge={} "
            "manual_conflict={}",
            s.total_paths, s.count(MergePlanStrategy::CopyThrough), s.count(MergePlanStrategy::LastWriterOverlay),
            s.count(MergePlanStrategy::StructuralMerge), s.count(MergePlanStrategy::LocalisationMerge),
            s.count(MergePlanStrategy::ManualConflict));
      });
}

}  // namespace kelm::merge::plan
