/*
 * Builds what a merge of one cross-file definition module works on: for each mod in the module's
 * DAG, a single document holding the definitions that mod sees across the folder. The plan's unit
 * is first checked against the family's policy, then the parsed files of the contributors are
 * gathered and the path DAG is built from them. From the DAG each mod gets a view, a map from game
 * path to shared tree, which follows its ancestors and folder resets. Views are mended where they
 * hold copies the playset does not load, and only then flattened into one document. Trees are
 * shared between views, so a step that changes one works on its own copy.
 */
#include "kelm/merge/analyze/definition_module_inputs.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "kelm/game/eu4/content/engine_load_rules.h"
#include "kelm/game/eu4/cultures/culture_fold.h"
#include "kelm/game/eu4/cultures/culture_index.h"
#include "kelm/game/eu4/script/definition_module/definition_module.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"
#include "kelm/util/expected.h"

namespace kelm::model::merge {
namespace {

namespace content = game::eu4::content;
namespace dag = kelm::merge::planning::dag;
using game::eu4::script::ParsedScriptFile;
using kelm::merge::planning::dag_join::UnitContributor;
namespace gap = kelm::merge::planning::dag_join;

// Documents of one contributor: game path to its shared tree.
using ContributorDocuments = std::map<std::string, check::runtime::SharedAst, std::less<>>;
using ModuleView = std::map<std::string, check::runtime::SharedAst, std::less<>>;

// Two kinds of failure are kept apart: a contract violation means that the plan disagrees with the
// load rules or lacks a document, a load failure that a document could not be read or combined.
std::unexpected<ModuleLoadError> contract(std::string message) {
  return std::unexpected(ModuleLoadError{ModuleLoadError::Kind::ContractViolation, std::move(message)});
}
std::unexpected<ModuleLoadError> load_failure(std::string message) {
  return std::unexpected(ModuleLoadError{ModuleLoadError::Kind::LoadFailure, std::move(message)});
}

// Equal to the directory or below it, component by component.
bool covers(std::string_view directory, std::string_view path) {
  // The character after the prefix must be a slash, or a sibling with a longer name would match:
  // `common/ideas` covers `common/ideas/a.txt`, but not `common/ideas_old`, where position 12
  // holds an underscore.
  if (!path.starts_with(directory)) return false;
  return path.size() == directory.size() || path[directory.size()] == '/';
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the mod's replace_path entries count under the policy. Any rule other than the two
// tested here honours them for every mod.
bool honours(const dag::ReplacePathPolicy& policy, const std::string& mod) {
  if (std::holds_alternative<dag::ReplacePathPolicy::IgnoreAll>(policy.rule)) return false;
  if (const auto* ignore = std::get_if<dag::ReplacePathPolicy::IgnoreFor>(&policy.rule))
    return !ignore->mods.contains(mod);
  return true;
}

// The declared directory must be the prefix or lie above it. A reset of a folder below the prefix
// does not count, since it would empty only part of the namespace.
bool declares_covering_reset(const dag::ModDag& mod_dag, const std::string& mod, std::string_view prefix) {
  return std::ranges::any_of(mod_dag.replace_paths_of(mod), [&](const auto& dir) { return covers(dir.as_str(), prefix); });
}

// The engine database class the game's load rules give the path; none without known version
// or covering rule.
std::expected<std::optional<std::string>, ModuleLoadError> engine_class(const ModuleRunData& run,
                                                                        std::string_view path) {
  // An unknown version, missing rules or an unparsable path give no class rather than an error,
  // and the callers then fall back on a name of their own. Only a failing rule lookup is reported.
  if (!run.game_version) return std::nullopt;
  const auto* rules = content::load_rules_for_version(*run.game_version);
  auto parsed = game_path::GamePath::parse(path);
  if (!rules || !parsed) return std::nullopt;
  auto found = content::engine_database_for_path(*rules, *parsed);
  if (!found) return contract(std::move(found.error()));
  if (!*found) return std::nullopt;
  return std::string(**found);
}

std::string debug_prefix(const std::optional<std::string>& prefix) {
  return prefix ? fmt::format("Some(\"{}\")", *prefix) : std::string("None");
}

// The inputs point into the unit's own target, so the unit must outlive this.
struct ModuleContract {
  const content::DefinitionModulePolicy* policy = nullptr;
  std::vector<const game_path::GamePathBuf*> inputs;  // this output's, in unit order
};

// The nine checks that the unit agrees with the family's definition-module policy.
std::expected<ModuleContract, ModuleLoadError> check_contract(const MergePlanEntry& unit,
                                                              const MergeModuleOutput& output,
                                                              const ModuleRunData& run,
                                                              const content::ContentFamilyDescriptor& family) {
  const auto* module = std::get_if<MergeModuleTarget>(&unit.target.value);
  if (!module) return contract(fmt::format("{} is not a cross-file merge unit", unit.output_path().as_str()));
  const auto& name = module->id.module_name;
  // The match is exact: an input's parent folder has to be the prefix of one of the outputs, and a
  // file in a subfolder of it is refused.
  for (const auto& input : module->input_paths) {
    const auto parent = input.as_path().parent();
    if (std::ranges::none_of(module->outputs, [&](const auto& o) { return o.namespace_prefix == parent; }))
      return contract(fmt::format("module input {} is outside every output namespace of {}", input.as_str(), name));
  }
  ModuleContract result;
  // A unit may have several outputs. Inputs that belong to another one are passed over here
  // without an error, as the loop above has already placed them.
  for (const auto& input : module->input_paths)
    if (input.as_path().parent() == output.namespace_prefix) result.inputs.push_back(&input);

  // The engine's class for the output path takes precedence over the family's own id, which stands
  // in only when the load rules name no class.
  auto expected_family = KELM_TRY(engine_class(run, output.output_path.as_str()));
  const std::string family_id = expected_family.value_or(std::string(family.id.as_str()));
  if (module->id.family_id != family_id)
    return contract(fmt::format("merge unit family {} does not match expected family {}", module->id.family_id, family_id));

  const bool keyed_definitions =
      family.merge_key_source && (std::holds_alternative<content::key_source::AssignmentKey>(*family.merge_key_source) ||
                                  std::holds_alternative<content::key_source::FieldValue>(*family.merge_key_source) ||
                                  std::holds_alternative<content::key_source::ChildFieldValue>(*family.merge_key_source));
  if (!keyed_definitions) return contract(fmt::format("cross-file module {} requires a top-level definition merge key", name));
  result.policy = family.definition_module();
  if (!result.policy) return contract(fmt::format("cross-file module {} is missing a definition-module load policy", name));
  const auto& policy = *result.policy;
  if (output.output_path.as_str() != policy.output_path)
    return contract(fmt::format("module output {} does not match policy output {}", output.output_path.as_str(),
                                policy.output_path));

  // A replacement prefix is accepted only if it equals the policy's and something justifies it: a
  // policy that always replaces the namespace, or a mod with a root that resets the folder.
  // Without a prefix the unit passes unless the policy is a replacing one; a covering reset alone
  // does not demand a prefix here.
  const bool static_replacement = policy.output_mode == content::DefinitionOutputMode::ReplaceNamespace;
  const bool covering = std::ranges::any_of(run.mods, [&](const input::resolve::ResolvedMod& mod) {
    return mod.root && declares_covering_reset(run.mod_dag, mod.steam_id_text, policy.namespace_prefix);
  });
  const bool prefix_ok = output.replace_prefix ? *output.replace_prefix == policy.namespace_prefix &&
                                                     (covering || static_replacement)
                                               : !static_replacement;
  if (!prefix_ok)
    return contract(fmt::format(
        "module replacement prefix {} does not match policy prefix \"{}\"; static replacement: {}, covering reset "
        "participant: {}",
        debug_prefix(output.replace_prefix), policy.namespace_prefix, static_replacement, covering));

  if (result.inputs.empty())
    return contract(fmt::format("definition module {} has no input paths in namespace {}", name, output.namespace_prefix));
  for (const auto* input : result.inputs) {
    if (!covers(policy.namespace_prefix, input->as_path().parent()))
      return contract(fmt::format("module input {} is outside namespace prefix {}", input->as_str(), policy.namespace_prefix));
    // Where the rules give no class, the last folder of the policy's prefix is the module name:
    // `common/ideas` gives `ideas`. Each input must lead to the same module name as the unit, or
    // files of two databases would be merged together.
    auto input_class = KELM_TRY(engine_class(run, input->as_str()));
    const std::string input_module = input_class.value_or(std::string(last_component(policy.namespace_prefix)));
    if (input_module != name)
      return contract(fmt::format("merge unit module {} does not match input module {} for {}", name, input_module,
                                  input->as_str()));
  }
  return result;
}

// The module's documents, gathered from every contributor of every input path.
struct ModuleDocuments {
  // Game path to tree for the base side, from the base game or from a merge base standing in for
  // it.
  ContributorDocuments base;
  std::set<std::string, std::less<>> merge_base_paths;  // where `base` holds the earliest mod's copy
  std::optional<UnitContributor> base_contributor;
  std::map<std::string, ContributorDocuments, std::less<>> mods;
  std::map<std::string, UnitContributor, std::less<>> mod_contributors;  // the first record of each mod
};

// Sorts the records of the inputs into a base side and one set of documents per mod. A single
// unreadable file fails the whole module, so no view is ever built from part of the files.
std::expected<ModuleDocuments, ModuleLoadError> gather_documents(const ModuleContract& contract_result,
                                                                 const ModuleRunData& run) {
  ModuleDocuments gathered;
  for (const auto* input : contract_result.inputs) {
    const auto found = run.documents.find(input->str());
    if (found == run.documents.end()) return contract(fmt::format("missing module input {}", input->as_str()));
    for (const auto& record : found->second) {
      auto file = input::resolve::contributor_file(record);
      auto ast = run.store.verified_ast(file);
      if (!ast) return load_failure(std::move(ast.error()));
      // Built only after the tree has been fetched, because `file` is moved into it.
      UnitContributor contributor{std::move(file), record.root, record.precedence,
                                  record.is_base_game || record.is_merge_base, false};
      // Base game and merge base share one map, and a later record for the same path replaces the
      // earlier one. The contributor entry is instead taken from the first such record.
      if (record.is_base_game || record.is_merge_base) {
        if (record.is_merge_base) gathered.merge_base_paths.insert(record.path);
        gathered.base.insert_or_assign(record.path, std::move(*ast));
        if (!gathered.base_contributor) gathered.base_contributor = std::move(contributor);
        continue;
      }
      gathered.mods[record.contributor].insert_or_assign(record.path, std::move(*ast));
      // Only the mod's first record is kept as its contributor. Its precedence is provisional:
      // module_contributors overwrites it with the mod's place in the playset.
      gathered.mod_contributors.try_emplace(record.contributor, std::move(contributor));
    }
  }
  return gathered;
}

// The base entry, then every mod that ships a file of the module or resets it with a covering
// replace_path, by precedence.
std::vector<UnitContributor> module_contributors(ModuleDocuments& gathered, const ModuleRunData& run,
                                                 const MergeModuleOutput& output,
                                                 const content::DefinitionModulePolicy& policy,
                                                 const dag::ReplacePathPolicy& replace_policy) {
  std::vector<UnitContributor> contributors;
  if (gathered.base_contributor) contributors.push_back(*gathered.base_contributor);
  // The base game takes position 0 when it is included, which moves the mods up by one: the third
  // mod (i = 2) then gets precedence 3, and 2 without the base game.
  const std::uint64_t offset = run.include_game_base ? 1 : 0;
  for (std::size_t i = 0; i < run.mods.size(); ++i) {
    const auto& mod = run.mods[i];
    const auto& id = mod.steam_id_text;
    const auto precedence = i + offset;
    // Written into `gathered` itself, which is why that parameter is not const.
    if (auto found = gathered.mod_contributors.find(id); found != gathered.mod_contributors.end()) {
      found->second.precedence = precedence;
      contributors.push_back(found->second);
      continue;
    }
    // A mod that ships none of the files still changes what is loaded if its reset is honoured, so
    // it must appear among the contributors and reach the DAG.
    if (!honours(replace_policy, id) || !declares_covering_reset(run.mod_dag, id, policy.namespace_prefix)) continue;
    if (!mod.root) continue;
    // Such a mod has no file to name, so the module's output path under its root stands in for
    // one. No document is gathered for it, and view_seen finds only its reset.
    input::inventory::ContributorFile file{id, output.output_path.str(), output.output_path.as_path().to_physical(*mod.root),
                                           std::nullopt};
    contributors.push_back(UnitContributor{std::move(file), *mod.root, precedence, false, false});
  }
  // The base entry was pushed first and the sort is stable, so it stays ahead of a mod with equal
  // precedence.
  std::ranges::stable_sort(contributors, {}, &UnitContributor::precedence);
  return contributors;
}

// Every mod reached from `mod` through its DAG parents, except over removed dependency edges.
std::unordered_set<std::string> ancestors_of(const dag::PathDag& path_dag, const std::string& mod,
                                             const dag::DependencyOverrides& overrides) {
  // A depth-first walk in which `reached` also stops repeated visits. Only the removed edge is
  // skipped, not the parent: if C has parents B and A, and B has parent A, removing C to B still
  // leaves A reached directly from C.
  std::unordered_set<std::string> reached;
  std::vector<std::string> stack{mod};
  while (!stack.empty()) {
    const auto child = std::move(stack.back());
    stack.pop_back();
    for (const auto& parent : path_dag.parents_of(child)) {
      if (std::ranges::find(overrides, std::pair{child, parent}) != overrides.end()) continue;
      if (reached.insert(parent).second) stack.push_back(parent);
    }
  }
  return reached;
}

// Copies the map but shares the trees, so that comparing pointers later still recognises a base
// file.
ModuleView base_view(const ContributorDocuments& base) {
  ModuleView view;
  for (const auto& [path, ast] : base) view.emplace(path, ast);
  return view;
}

// The files of the module in the contributors that `sees` names, as the game loads them: the base
// game's unless a replacing contributor at or below `up_to` loads, then each seen contributor's
// in contributor order, each covering reset emptying the view and each file hiding an earlier
// contributor's file of the same game path.
template <typename Sees>
ModuleView view_seen(Sees sees, std::uint64_t up_to, const DefinitionModuleInputs& inputs,
                     const ModuleDocuments& gathered, const ModuleRunData& run,
                     const content::DefinitionModulePolicy& policy, const ModuleViewOptions& options) {
  const auto& path_dag = inputs.module.dag;
  // Replacers above `up_to` are ignored, so a mod keeps the base files in its view even if a later
  // mod in the playset replaces the folder.
  const bool replaced = std::ranges::any_of(path_dag.replacers, [&](const std::string& replacer) {
    return path_dag.contains(replacer) && path_dag.precedence_of(replacer) <= up_to;
  });
  ModuleView view = replaced ? ModuleView{} : base_view(gathered.base);
  for (const auto& entry : inputs.contributors) {
    // The base entry is skipped because its files are already in the starting view, or were left
    // out on purpose.
    if (entry.is_base || !sees(entry.id())) continue;
    const auto& id = entry.id();
    // The reset comes before the contributor's own files are added. The other way round, a mod
    // that resets the folder would wipe out its own files.
    if (honours(options.replace_policy, id) && declares_covering_reset(run.mod_dag, id, policy.namespace_prefix))
      view.clear();
    // A contributor without documents is here for its reset alone, which has been applied by now.
    const auto documents = gathered.mods.find(id);
    if (documents == gathered.mods.end()) continue;
    for (const auto& [path, ast] : documents->second) view.insert_or_assign(path, ast);
  }
  return view;
}

// What module `mod` sees: its ancestors' files and its own.
ModuleView view_of(const std::string& mod, const DefinitionModuleInputs& inputs, const ModuleDocuments& gathered,
                   const ModuleRunData& run, const content::DefinitionModulePolicy& policy,
                   const ModuleViewOptions& options) {
  // The mod's own precedence is the limit for replacers. A mod outside the path DAG is not seen
  // even if the walk reaches its name.
  const auto& path_dag = inputs.module.dag;
  const auto ancestors = ancestors_of(path_dag, mod, options.overrides);
  const auto sees = [&](const std::string& id) { return id == mod || (ancestors.contains(id) && path_dag.contains(id)); };
  return view_seen(sees, path_dag.precedence_of(mod), inputs, gathered, run, policy, options);
}

// What the playset loads of the module: every contributor's files.
ModuleView playset_view(const DefinitionModuleInputs& inputs, const ModuleDocuments& gathered, const ModuleRunData& run,
                        const content::DefinitionModulePolicy& policy, const ModuleViewOptions& options) {
  return view_seen([](const std::string&) { return true; }, dag::PathDag::kNoPrecedence, inputs, gathered, run, policy,
                   options);
}

// Each copy in a view that the game does not load, mended against the copy it loads at its path
// (unloaded_copy_gaps.h), once per mod and file: the same copy stands in the views of every mod
// that builds on its mod.
class ViewMender {
 public:
  // `additive`: a repeated name adds to the first, as culture groups do; nothing is left out.
  ViewMender(const ModuleView& playset, const ModuleDocuments& gathered, const content::ContentFamilyDescriptor& family,
             kelm::merge::planning::dag_join::ModPreferred preferred, bool additive)
      : playset_(playset), gathered_(gathered), family_(family), preferred_(std::move(preferred)), additive_(additive) {
    // The mender keeps references to the playset view, the gathered documents and the family,
    // which must all outlive it. Lending is done up front, so that every later call to mend finds
    // the lent copies ready.
    if (preferred_) lend_kept();
  }

  // Mends the copies `view` holds, and gives a base-game file the view lacks (the mod reset the
  // folder) an empty copy of `mod`'s to mend.
  void mend(const std::string& mod, ModuleView& view) {
    // Three cases: a loaded copy is swapped for its lent version if there is one, a base copy
    // stays as it is, and any other is mended under the mod that ships it, which need not be
    // `mod`.
    for (auto& [path, ast] : view) {
      if (is_loaded(path, ast)) {
        if (const auto lent = lent_.find(path); lent != lent_.end()) ast = lent->second;
        continue;
      }
      if (!is_base(path, ast))
        if (auto copy = mended(ast->mod_id, path, *ast)) ast = std::move(copy);
    }
    for (const auto& [path, ast] : gathered_.base) {
      if (view.contains(path)) continue;
      ParsedScriptFile reset;
      reset.mod_id = mod;
      reset.content_family = ast->content_family;
      reset.file_kind = ast->file_kind;
      reset.module_name = ast->module_name;
      if (auto copy = mended(mod, path, reset)) view.emplace(path, std::move(copy));
    }
  }

  // Empties the list, so it is to be called once, after the last mend.
  std::vector<ModuleCopyGap> take_gaps() { return std::move(gaps_); }

 private:
  // Compares tree pointers, not content: a mod's file with the same text as the base game's is
  // still the mod's copy. Views must therefore share the gathered trees instead of cloning them.
  bool is_base(const std::string& path, const check::runtime::SharedAst& ast) const {
    const auto base = gathered_.base.find(path);
    return base != gathered_.base.end() && base->second == ast;
  }
  bool is_loaded(const std::string& path, const check::runtime::SharedAst& ast) const {
    const auto loaded = playset_.find(path);
    return loaded != playset_.end() && loaded->second == ast;
  }

  // What decides the mending of `owner`'s copy of `path`; `held_there` keeps the loaded copy's counts.
  gap::UnloadedCopy roles_of(const std::string& owner, const std::string& path, gap::NameCounts& held_there,
                             std::string& loaded_mod) const {
    // The result can refer to `held_there` through the lambda below, so the caller must keep that
    // variable alive for as long as it uses the roles. A path missing on either side gives an
    // empty span.
    const auto base = gathered_.base.find(path);
    const auto loaded = playset_.find(path);
    const std::span<const gap::Statement> base_statements =
        base != gathered_.base.end() ? std::span<const gap::Statement>(base->second->ast.statements) : std::span<const gap::Statement>{};
    const std::span<const gap::Statement> loaded_statements =
        loaded != playset_.end() ? std::span<const gap::Statement>(loaded->second->ast.statements) : std::span<const gap::Statement>{};
    held_there = gap::definition_counts(&family_, loaded_statements);
    loaded_mod = loaded != playset_.end() ? loaded->second->mod_id : std::string();
    // True when the playset loads the name more often than this path's loaded copy accounts for.
    // With 3 in the folder and 2 in that copy, one is loaded from another file; with 2 and 2, none
    // is.
    const auto elsewhere = [this, &held_there](std::string_view name) {
      const auto& counts = loaded_counts();
      const auto total = counts.find(name);
      const auto there = held_there.find(name);
      return total != counts.end() && total->second > (there != held_there.end() ? there->second : 0);
    };
    return gap::UnloadedCopy{owner, loaded_mod, base_statements, loaded_statements,
                             additive_ ? gap::LoadedElsewhere{} : gap::LoadedElsewhere(elsewhere), preferred_};
  }

  // How often the playset loads each name of the folder; read only where a copy holds a name its
  // loaded copy lacks, which most modules never ask.
  const gap::NameCounts& loaded_counts() const {
    // Counted once and kept, so the playset view must not change after the first call.
    if (!loaded_counts_) {
      loaded_counts_.emplace();
      for (const auto& [path, ast] : playset_)
        for (const auto& [name, times] : gap::definition_counts(&family_, ast->ast.statements))
          (*loaded_counts_)[name] += times;
    }
    return *loaded_counts_;
  }

  // The loaded copies that an entry has keep what an unloaded copy of their path holds.
  void lend_kept() {
    // For each loaded file that is not the base game's, looks at the other mods' copies of the
    // same path. What those copies must not lose is added to a clone of the loaded file, and mend
    // later puts the clone in its place.
    for (const auto& [path, loaded] : playset_) {
      if (is_base(path, loaded)) continue;
      for (const auto& [mod, documents] : gathered_.mods) {
        const auto copy = documents.find(path);
        if (mod == loaded->mod_id || copy == documents.end()) continue;
        gap::NameCounts held_there;
        std::string loaded_mod;
        // Planned against the copy in the playset view and not against the growing clone, so one
        // mod's lending does not alter the plan for the next.
        const auto mending = gap::plan_mending(&family_, roles_of(mod, path, held_there, loaded_mod), copy->second->ast.statements);
        if (mending.kept_by_entry.empty()) continue;
        auto& lent = lent_[path];
        // Cloned once per path, on the first lending, and then shared by all the mods that lend to
        // it. The original tree stays untouched, since other views and the pointer comparisons
        // depend on it.
        if (!lent) lent = std::make_shared<ParsedScriptFile>(*loaded);
        // Statements are lent from the mended copy where there is one. The call also fills the
        // cache, so mend gets the same tree later and the gap is not recorded twice.
        const auto mended_copy = mended(mod, path, *copy->second);
        gap::lend_kept(&family_, (mended_copy ? mended_copy : copy->second)->ast.statements, mending, lent->ast.statements);
      }
    }
  }

  // The mended copy; null where mending leaves it as it is.
  check::runtime::SharedAst mended(const std::string& owner, const std::string& path, const ParsedScriptFile& copy) {
    // The key names owner and path but not the copy, so an owner must not be asked about two
    // different copies of one path: the second would get the first one's answer.
    const auto key = std::pair{owner, path};
    if (const auto done = done_.find(key); done != done_.end()) return done->second;
    gap::NameCounts held_there;
    std::string loaded_mod;
    const auto roles = roles_of(owner, path, held_there, loaded_mod);
    auto mending = gap::plan_mending(&family_, roles, copy.ast.statements);
    // Entries that are merely kept by the loaded copy do not change this one. The null is cached
    // as well, so the plan is not worked out again for each view that holds the copy.
    if (mending.dropped.empty() && mending.restored.empty()) {
      done_.emplace(key, nullptr);
      return nullptr;
    }
    // Works on a clone because the tree is shared with other views. The plan is applied first and
    // only afterwards moved into the gap record.
    auto result = std::make_shared<ParsedScriptFile>(copy);
    gap::apply_mending(&family_, roles.base, mending, result->ast.statements);
    // A file the base game lacks is listed with the others of its kind once the run is done.
    if (gathered_.base.contains(path) && !gathered_.merge_base_paths.contains(path) && !mending.unlisted())
      gaps_.push_back(ModuleCopyGap{owner, path, loaded_mod, std::move(mending)});
    done_.emplace(key, result);
    return result;
  }

  const ModuleView& playset_;
  const ModuleDocuments& gathered_;
  const content::ContentFamilyDescriptor& family_;
  gap::ModPreferred preferred_;
  bool additive_;
  // Empty until loaded_counts is first called; mutable because that method is const.
  mutable std::optional<gap::NameCounts> loaded_counts_;
  // Finished answers by owner and path; a null tree means that nothing had to be mended.
  std::map<std::pair<std::string, std::string>, check::runtime::SharedAst> done_;
  std::map<std::string, std::shared_ptr<ParsedScriptFile>, std::less<>> lent_;  // loaded copies that keep more
  std::vector<ModuleCopyGap> gaps_;
};

// Lists for each top-level name the files that define it. A name that occurs twice in one file
// gets that path once, and paths keep the order in which they were first met.
void add_definition_files(const ContributorDocuments& documents,
                          std::map<std::string, std::vector<std::string>, std::less<>>& files) {
  for (const auto& [path, document] : documents)
    for (const auto& statement : document->ast.statements) {
      if (!statement.is_assignment()) continue;
      auto& paths = files[std::string(statement.key())];
      if (std::ranges::find(paths, path) == paths.end()) paths.push_back(path);
    }
}

// Cultures get mode 1 whatever the backend asks for. Otherwise the backend's mode stands only for
// families keyed by assignment, and even there 2 becomes 0, while 1 stays 1.
std::uint8_t module_load_mode(bool culture, const content::ContentFamilyDescriptor& family,
                              std::uint8_t backend_load_mode) {
  constexpr std::uint8_t kCultureMode = 1;
  constexpr std::uint8_t kPolicyMode = 0;  // the family's policy carries no mode of its own
  if (culture) return kCultureMode;
  const bool assignment_keyed =
      family.merge_key_source && std::holds_alternative<content::key_source::AssignmentKey>(*family.merge_key_source);
  if (!assignment_keyed || backend_load_mode == 2) return kPolicyMode;
  return backend_load_mode;
}

// A culture module document as the game loads it: later definitions of a culture win, repeated
// group blocks merge into the first. Then indexed under its source id.
void fold_module_document(DefinitionModuleInputs& inputs, std::set<std::string>& warnings, ParsedScriptFile& document) {
  // Folding comes first, so the index describes the document as it is after redefinitions were
  // resolved. Warnings go into a set because views share files and would repeat them.
  if (!inputs.culture) return;
  for (auto& warning : game::eu4::cultures::fold_culture_redefinitions(document.ast)) warnings.insert(std::move(warning));
  index_module_cultures(inputs.culture, inputs.culture_index, document);
}

}  // namespace

void index_module_cultures(bool culture, std::map<std::string, game::eu4::cultures::CultureIndex, std::less<>>& index,
                           const ParsedScriptFile& document) {
  // The index is stored under the document's mod id, so indexing the same source again replaces
  // the earlier entry.
  if (!culture) return;
  index.insert_or_assign(document.mod_id, game::eu4::cultures::index_culture_document(document));
}

// Flattens a view into one document credited to `source_id`. `winners` may be null; otherwise it
// receives, for each key, the mod and file whose definition won.
std::expected<ParsedScriptFile, ModuleLoadError> load_module_document(std::string_view source_id,
                                                                      const game_path::GamePathBuf& output_path,
                                                                      const ModuleView& view,
                                                                      const content::DefinitionModulePolicy& policy,
                                                                      WinningDefinitions* winners) {
  namespace module = game::eu4::script::definition_module;
  // The game loads a folder's files by name, whichever mod ships them: one load position for
  // all, so that the copies of a definition in several files keep the playset's order.
  std::vector<module::DefinitionModuleInput> inputs;
  inputs.reserve(view.size());
  // The map yields the files in order of game path, and that order is passed on to the loader.
  // Tree pointers in the view are dereferenced unchecked and must not be null.
  for (const auto& [path, document] : view) {
    auto game_path = game_path::GamePathBuf::parse(path);
    if (!game_path) return load_failure(fmt::format("failed to load definition module: invalid game path {}", path));
    inputs.push_back({std::move(*game_path), *document, 0});
  }
  auto loaded = module::load_definition_module(std::move(inputs), policy);
  if (!loaded) return load_failure(fmt::format("failed to load definition module: {}", loaded.error().display()));
  if (winners != nullptr) {
    // The loader's site of a key is its last definition; the view names the file's contributor.
    for (const auto& [key, site] : loaded->sites) {
      // The mod id comes from the file in the view, not from `source_id`: a definition that a mod
      // only inherits is credited to the ancestor that ships it.
      const auto file = view.find(site.path);
      if (file != view.end()) winners->insert_or_assign(key, WinningDefinition{file->second->mod_id, site.path});
    }
  }

  ParsedScriptFile document;
  if (!view.empty()) {
    // The module takes its family, kind and module name from its last document.
    const auto& last = *view.rbegin()->second;
    document.content_family = last.content_family;
    document.file_kind = last.file_kind;
    document.module_name = last.module_name;
    document.parse_cache_hit = last.parse_cache_hit;
  }
  // Set after the other fields and independently of them: the document belongs to the source it
  // was built for, even though its kind was taken from a file that may be another mod's.
  document.mod_id = std::string(source_id);
  document.path = std::filesystem::path(output_path.str());
  document.relative_path = output_path.str();
  document.ast.path = output_path.str();
  // Moves the definitions out of the loader's result, so the sites above have to be read from it
  // beforehand or at least separately.
  document.ast.statements = std::move(loaded->definitions);
  return document;
}

std::expected<DefinitionModuleInputs, ModuleLoadError> load_definition_module_inputs(
    const MergePlanEntry& unit, const MergeModuleOutput& output, const ModuleRunData& run,
    const content::ContentFamilyDescriptor& family, const ModuleViewOptions& options) {
  // The steps below build on one another: contributors need the gathered documents, the DAG needs
  // the contributors, and views need both. Any failing step ends the load with its error.
  const auto checked = KELM_TRY(check_contract(unit, output, run, family));
  const auto& policy = *checked.policy;
  auto gathered = KELM_TRY(gather_documents(checked, run));

  DefinitionModuleInputs inputs;
  inputs.contributors = module_contributors(gathered, run, output, policy, options.replace_policy);
  std::vector<dag::PathContributor> path_contributors;
  for (const auto& contributor : inputs.contributors) path_contributors.push_back(contributor.path_contributor());
  inputs.module.dag = dag::build_path_dag(run.mod_dag, output.output_path.as_str(), path_contributors,
                                          options.replace_policy, options.overrides);
  // Must be set before the load mode is chosen and before the first document is folded, as both
  // depend on it.
  inputs.culture = game::eu4::cultures::is_culture_document(output.output_path);
  inputs.load_mode = module_load_mode(inputs.culture, family, options.backend_load_mode);
  // The base game's files are added first, so they head the list of a name that mods define too.
  add_definition_files(gathered.base, inputs.definition_files);
  for (const auto& [mod, documents] : gathered.mods) add_definition_files(documents, inputs.definition_files);

  std::set<std::string> warnings;
  // Without base documents `vanilla` stays unset. When present it is built from the plain base
  // files and is never mended.
  if (!gathered.base.empty()) {
    inputs.module.vanilla = KELM_TRY(load_module_document(kBaseGameSource, output.output_path,
                                                          base_view(gathered.base), policy));
    fold_module_document(inputs, warnings, *inputs.module.vanilla);
  }
  // The output path comes first, then this output's input paths; resolutions for any of them can
  // supply a preferred mod.
  std::vector<std::string> files{std::string(output.output_path.as_str())};
  for (const auto* input : checked.inputs) files.push_back(input->str());
  // Declared before the mender, which refers to it, so that it is destroyed after it.
  std::optional<ModuleView> playset;
  std::optional<ViewMender> mender;
  // With fewer than two nodes no playset view or mender is made, and the views are loaded as they
  // are.
  if (inputs.module.dag.nodes.size() > 1) {
    playset = playset_view(inputs, gathered, run, policy, options);
    mender.emplace(*playset, gathered, family, gap::preferences_in(options.resolutions, std::move(files)), inputs.culture);
  }
  for (const auto& mod : inputs.module.dag.nodes) {
    ModuleView view = view_of(mod, inputs, gathered, run, policy, options);
    // Mending has to come before loading: once the files are flattened, a copy can no longer be
    // compared with the loaded one at its path.
    if (mender) mender->mend(mod, view);
    // The subscript creates the mod's entry even if its view turns out to hold no definitions.
    auto document =
        KELM_TRY(load_module_document(mod, output.output_path, view, policy, &inputs.winning_definitions[mod]));
    fold_module_document(inputs, warnings, document);
    inputs.module.contributors.insert_or_assign(mod, std::move(document));
  }
  // Taken after the loop, since mending a view can still add gaps.
  if (mender) inputs.copy_gaps = mender->take_gaps();
  // Coming from a set, the warnings are sorted and free of duplicates.
  inputs.warnings.assign(warnings.begin(), warnings.end());
  return inputs;
}

// Returns the names of top-level assignments, not trees. Unlike gather_documents it skips unknown
// paths and unreadable files without an error, so the set may be incomplete.
std::set<std::string> collect_contributor_asts(std::span<const std::string> paths,
                                               const input::resolve::InventoryDocuments& documents,
                                               const check::runtime::VerifiedAstStore& store, bool base_only) {
  std::set<std::string> keys;
  for (const auto& path : paths) {
    const auto found = documents.find(path);
    if (found == documents.end()) continue;
    for (const auto& record : found->second) {
      // Tests only for the base game itself: a mod's file that serves as merge base is left out
      // when `base_only` is set.
      if (base_only && !record.is_base_game) continue;
      auto ast = store.verified_ast(input::resolve::contributor_file(record));
      if (!ast) continue;
      for (const auto& statement : (*ast)->ast.statements) {
        if (!statement.is_assignment()) continue;
        const auto key = statement.key();
        // Drops blank keys, and empty ones too, because all_of is true for an empty range. The
        // parameter is an unsigned char since isspace is undefined for negative values.
        if (std::ranges::all_of(key, [](unsigned char c) { return std::isspace(c) != 0; })) continue;
        keys.emplace(key);
      }
    }
  }
  return keys;
}

}  // namespace kelm::model::merge
