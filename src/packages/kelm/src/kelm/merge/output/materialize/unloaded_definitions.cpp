/*
 * Finds the definitions that drop out when several mods ship the same file and the game loads just
 * one copy, and turns them into report records. For each path in the inventory that the base game
 * lacks, the mod copy with the highest precedence is taken as the loaded one and the other mods'
 * copies are compared with it. Each missing definition becomes a leaf naming its mod; the leaves
 * are first rendered into the record's reason and then moved into the record. The leaf and text
 * helpers keep no state and can be called separately.
 */
#include "kelm/merge/output/materialize/unloaded_definitions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/backend/conflict_fallback.h"
#include "kelm/merge/output/materialize/winning_copies.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::output::materialize {
namespace {

using input::resolve::InventoryContributor;
using model::merge::LeafConflictDetail;

// Returns a reference, so the fallback policies are a function-local static that outlives the
// call; they serve both a path that does not parse and one that no content family claims.
const game::eu4::content::MergePolicies& path_policies(std::string_view path) {
  static const game::eu4::content::MergePolicies defaults;
  const auto parsed = model::game_path::GamePath::parse(path);
  if (!parsed) return defaults;
  const auto* family = game::eu4::content::families::eu4().family_for_path(*parsed);
  return family != nullptr ? family->merge_policies : defaults;
}

std::string version_of(const MergeReportModVersions& versions, const std::string& mod) {
  const auto found = versions.find(mod);
  return found == versions.end() ? std::string("unknown") : found->second;
}

// The mods' own copies at the path. A merge-base contributor repeats one of them (where the base
// game has no file there, a mod's copy is the ancestor), so it is left out.
std::vector<const InventoryContributor*> mod_copies(const std::vector<InventoryContributor>& contributors) {
  // The pointers point into `contributors`, so they hold only while the caller's vector lives
  // unchanged.
  std::vector<const InventoryContributor*> out;
  for (const auto& c : contributors)
    if (!c.is_base_game && !c.is_merge_base) out.push_back(&c);
  return out;
}

}  // namespace

std::vector<LeafConflictDetail> unloaded_definition_leaves(const input::resolve::InputInventory& inventory,
                                                           std::string_view path, std::string_view loaded_mod,
                                                           const MergeReportModVersions& versions) {
  const auto found = inventory.documents.find(std::string(path));
  if (found == inventory.documents.end()) return {};
  const auto& store = inventory.semantic_snapshot_inputs;
  const auto load = [&](const InventoryContributor& c) { return store.verified_ast(input::resolve::contributor_file(c)); };
  using SharedFile = std::shared_ptr<const game::eu4::script::ParsedScriptFile>;
  std::optional<SharedFile> base, loaded;
  // Keeps every other mod's parsed file alive until the comparison below is done; when this vector
  // grows, only the shared pointers move, not the syntax trees.
  std::vector<SharedFile> held;
  std::vector<backend::ModCopy> others;
  std::map<std::string, std::uint64_t> precedence;
  for (const auto& c : found->second) {
    if (c.is_merge_base) continue;
    auto ast = load(c);
    // One unreadable copy, the base game's included, empties the whole result, because a
    // comparison against part of the copies could list the wrong definitions.
    if (!ast) return {};
    if (c.is_base_game) {
      base = *ast;
    } else if (c.contributor == loaded_mod) {
      loaded = *ast;
    } else {
      held.push_back(*ast);
      precedence[c.contributor] = c.precedence;
      others.push_back({c.contributor, held.back()->ast.statements});
    }
  }
  // Also covers a `loaded_mod` that ships nothing at this path.
  if (!loaded || others.empty()) return {};
  // Stays empty when the base game has no file here, which keeps that case apart from a base game
  // file without statements.
  std::optional<std::span<const game::eu4::script::parser::AstStatement>> base_statements;
  if (base) base_statements = std::span<const game::eu4::script::parser::AstStatement>((*base)->ast.statements);
  const auto label_of = backend::definition_labeler(path_policies(path));
  std::vector<LeafConflictDetail> leaves;
  for (auto& unloaded : backend::unloaded_definitions((*loaded)->ast.statements, others, base_statements, label_of)) {
    LeafConflictDetail leaf;
    leaf.address_key = std::move(unloaded.definition);
    // `precedence` was filled together with `others`, so the lookup finds the mod's own value; for
    // an unknown id, `[]` would insert 0.
    leaf.contributors.push_back({unloaded.mod_id, version_of(versions, unloaded.mod_id), precedence[unloaded.mod_id]});
    leaves.push_back(std::move(leaf));
  }
  return leaves;
}

std::string first_names_text(std::span<const std::string> names) {
  constexpr std::size_t kNamesInReason = 12;
  // Twelve names are listed in full, while thirteen give twelve and "1 more". Returning here also
  // guarantees that `first` below never asks for more names than there are.
  if (names.size() <= kNamesInReason) return fmt::format("{}", fmt::join(names, ", "));
  return fmt::format("{} and {} more", fmt::join(names.first(kNamesInReason), ", "), names.size() - kNamesInReason);
}

std::string unloaded_definitions_text(std::span<const LeafConflictDetail> leaves) {
  // A vector rather than a map, so mods appear in the order of their first leaf: leaves a (m1), b
  // (m2), c (m1) give "m1: a, c; m2: b".
  std::vector<std::pair<std::string, std::vector<std::string>>> by_mod;
  for (const auto& leaf : leaves) {
    // The conditional yields a temporary string in both cases, and binding it to the const
    // reference keeps it alive for the loop body.
    const std::string& mod = leaf.contributors.empty() ? std::string() : leaf.contributors.front().mod_id;
    auto at = std::ranges::find(by_mod, mod, &std::pair<std::string, std::vector<std::string>>::first);
    if (at == by_mod.end()) at = by_mod.insert(by_mod.end(), {mod, {}});
    at->second.push_back(leaf.address_key);
  }
  std::vector<std::string> parts;
  for (const auto& [mod, definitions] : by_mod) parts.push_back(fmt::format("{}: {}", mod, fmt::join(definitions, ", ")));
  return fmt::format("{}", fmt::join(parts, "; "));
}

void record_unbased_shared_paths(const input::resolve::InputInventory& inventory, const model::merge::MergePlanResult& plan,
                                 const MergeReportModVersions& versions, model::merge::MergeReport& report) {
  std::map<std::string, std::string, std::less<>> module_files;
  for (const auto& entry : plan.paths) {
    const auto* module = std::get_if<model::merge::MergeModuleTarget>(&entry.target.value);
    if (module == nullptr) continue;
    const std::string file(entry.output_path().as_str());
    // `emplace` keeps the first module's file when a later plan entry reads the same input.
    for (const auto& input : module->input_paths) module_files.emplace(std::string(input.as_str()), file);
  }
  for (const auto& [path, contributors] : inventory.documents) {
    if (std::ranges::any_of(contributors, &InventoryContributor::is_base_game)) continue;
    const auto mods = mod_copies(contributors);
    if (mods.size() < 2) continue;
    // The pointer leads into the inventory, not into `mods`, and the size check above ensures that
    // `max` gets a non-empty range.
    const InventoryContributor& winner = *std::ranges::max(mods, {}, &InventoryContributor::precedence);
    // A file the merge took whole and listed on the way is listed once.
    if (whole_copy_recorded(report, path)) continue;
    auto leaves = unloaded_definition_leaves(inventory, path, winner.contributor, versions);
    if (leaves.empty()) continue;
    // Must be built before `leaves` is moved into the record below. It names the shared input path
    // even where the record itself is filed under a module's output.
    std::string reason = fmt::format(
        "several mods ship {} and the base game has none: the game loads {}'s copy, as in the playset, and not these "
        "definitions of the others: {} (to write one mod's version of one too: [[resolutions]] match = "
        "\"{}::<definition>\", prefer_mod = \"<mod>\")",
        path, winner.contributor, unloaded_definitions_text(leaves), path);
    const auto module = module_files.find(path);
    report.conflict_resolutions.push_back({.path = module == module_files.end() ? path : module->second,
                                           .reason = std::move(reason),
                                           .deferred_reason = model::merge::DeferredUnitReason::Information,
                                           .kind = std::nullopt,
                                           .leaf_conflicts = std::move(leaves),
                                           .fallbacks = {{std::string(), winner.contributor}}});
  }
}

}  // namespace kelm::merge::output::materialize
