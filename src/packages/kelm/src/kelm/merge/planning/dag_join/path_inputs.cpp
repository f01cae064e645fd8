/*
 * Loads the parsed copies of one path and mends those the game does not load. vanilla_baseline
 * builds the path's DAG, loads the base and then a copy for each node, and mends last, when the
 * copies can all be compared. mended_copies repeats the DAG and the mending on files its caller
 * already holds, and returns the changed ones as new objects. Both plan through plan_path_mending,
 * so they agree only while they pass it the same nodes in the same order.
 */
#include "kelm/merge/planning/dag_join/path_inputs.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/planning/dag_join/playset_names.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"

namespace kelm::merge::planning::dag_join {
namespace {

using game::eu4::script::ParsedScriptFile;

// A file the reader could not read comes back without a digest, carrying the read error as its
// only issue; merging its empty statement list would delete everything below it, so it fails.
std::expected<ParsedScriptFile, std::string> load_contributor(const UnitContributor& contributor,
                                                              const check::runtime::VerifiedAstStore* store) {
  if (store) {
    auto shared = store->verified_ast(contributor.file);
    if (!shared) return std::unexpected(std::move(shared.error()));
    // A copy, since the statements are later mended in place and the store's tree is shared.
    return **shared;
  }
  auto [file, digest] =
      game::eu4::script::read_and_parse_script_file(contributor.id(), contributor.mod_root, contributor.file.game_path);
  if (!digest) {
    if (file.parse_issues.empty()) return std::unexpected(std::string("unreadable file"));
    return std::unexpected(std::move(file.parse_issues.front().message));
  }
  // A structured binding is not moved implicitly on return, so without std::move the tree would be
  // copied.
  return std::move(file);
}

// The game loads the DAG's last node's copy; the others are mended against it.
void mend_unloaded_copies(PathInputs& inputs, const VanillaBaselineRequest& request) {
  // A lone node is itself the loaded copy, so there is nothing to mend.
  if (inputs.dag.nodes.size() < 2) return;
  std::vector<ShippedCopy> copies;
  for (const auto& node : inputs.dag.nodes) copies.push_back({node, inputs.contributors.at(node).ast.statements});
  // The base decides the content family; without a base, the loaded copy does.
  const auto* family = (inputs.vanilla ? *inputs.vanilla : inputs.contributors.at(inputs.dag.nodes.back())).content_family;
  const std::span<const Statement> base =
      inputs.vanilla ? std::span<const Statement>(inputs.vanilla->ast.statements) : std::span<const Statement>{};
  // The whole plan is made before the first edit, so the copies are compared as they were shipped.
  const auto mended = plan_path_mending(request, family, base, copies);
  auto& loaded = inputs.contributors.at(inputs.dag.nodes.back()).ast.statements;
  for (const MendedCopy& copy : mended) {
    auto& statements = inputs.contributors.at(copy.mod_id).ast.statements;
    // The order matters: lend_kept is given the copy's statements after mending, and works on the
    // same loaded copy at each turn.
    apply_mending(family, base, copy.mending, statements);
    lend_kept(family, statements, copy.mending, loaded);
  }
}

}  // namespace

std::vector<MendedCopy> plan_path_mending(const VanillaBaselineRequest& request,
                                          const game::eu4::content::ContentFamilyDescriptor* family,
                                          std::span<const Statement> base, std::span<const ShippedCopy> copies) {
  // Without its family an event is a `country_event` like every other: nothing is left out.
  const auto elsewhere = request.playset_names != nullptr && family != nullptr ? request.playset_names->for_path(request.path)
                                                                               : LoadedElsewhere{};
  return plan_unloaded_copies(family, base, copies, elsewhere, preferences_in(request.resolutions, {std::string(request.path)}));
}

// Gives an empty map when fewer than two nodes remain or `file_of` has no file for one of them.
// The files it is handed are not edited: one is cloned before its first change, so the caller can
// go on sharing them.
std::map<std::string, std::shared_ptr<const ParsedScriptFile>, std::less<>> mended_copies(
    const VanillaBaselineRequest& request, const ParsedScriptFile* base,
    const std::function<const ParsedScriptFile*(const std::string& mod)>& file_of) {
  std::map<std::string, std::shared_ptr<const ParsedScriptFile>, std::less<>> out;
  std::vector<dag::PathContributor> contributors;
  for (const auto& contributor : request.contributors) contributors.push_back(contributor.path_contributor());
  const auto nodes =
      dag::build_path_dag(request.mod_dag, request.path, contributors, request.replace_policy, request.overrides).nodes;
  if (nodes.size() < 2) return out;
  std::vector<ShippedCopy> shipped;
  for (const auto& node : nodes) {
    const auto* file = file_of(node);
    if (file == nullptr) return out;
    shipped.push_back({node, file->ast.statements});
  }
  const auto* family = (base != nullptr ? base : file_of(nodes.back()))->content_family;
  const std::span<const Statement> base_statements =
      base != nullptr ? std::span<const Statement>(base->ast.statements) : std::span<const Statement>{};
  // Cloned at the first loan and reused by the later ones, so that loans from several copies
  // gather in one file.
  std::shared_ptr<ParsedScriptFile> loaded;
  for (const MendedCopy& copy : plan_path_mending(request, family, base_statements, shipped)) {
    const ParsedScriptFile* source = file_of(copy.mod_id);
    if (!copy.mending.dropped.empty() || !copy.mending.restored.empty()) {
      auto mended = std::make_shared<ParsedScriptFile>(*source);
      apply_mending(family, base_statements, copy.mending, mended->ast.statements);
      // The raw pointer is taken before the move; the map then keeps the object alive for
      // lend_kept below.
      source = mended.get();
      out.insert_or_assign(copy.mod_id, std::move(mended));
    }
    if (copy.mending.kept_by_entry.empty()) continue;
    if (!loaded) loaded = std::make_shared<ParsedScriptFile>(*file_of(nodes.back()));
    lend_kept(family, source->ast.statements, copy.mending, loaded->ast.statements);
  }
  if (loaded) out.insert_or_assign(nodes.back(), std::move(loaded));
  return out;
}

dag::PathContributor UnitContributor::path_contributor() const {
  return dag::PathContributor{file.mod_id, precedence, is_base, false};
}

std::expected<PathInputs, std::string> vanilla_baseline(const VanillaBaselineRequest& request) {
  std::vector<dag::PathContributor> contributors;
  contributors.reserve(request.contributors.size());
  for (const auto& contributor : request.contributors) contributors.push_back(contributor.path_contributor());

  PathInputs inputs;
  inputs.dag =
      dag::build_path_dag(request.mod_dag, request.path, contributors, request.replace_policy, request.overrides);

  // The base is loaded apart from the DAG, which leaves base contributors out of its nodes. Only
  // the first one counts, and a unit without one goes on with `vanilla` empty.
  for (const auto& contributor : request.contributors) {
    if (!contributor.is_base) continue;
    auto file = load_contributor(contributor, request.store);
    if (!file) return std::unexpected(fmt::format("failed to parse vanilla file for {}: {}", request.path, file.error()));
    inputs.vanilla = std::move(*file);
    break;
  }

  std::unordered_map<std::string, const UnitContributor*> mods;
  // Disabled contributors are left out here but not out of the DAG, so a disabled one among the
  // nodes ends in the missing contributor error below.
  for (const auto& contributor : request.contributors)
    if (!contributor.is_base && !contributor.disabled) mods.insert_or_assign(contributor.id(), &contributor);

  for (const auto& node : inputs.dag.nodes) {
    auto it = mods.find(node);
    if (it == mods.end()) return std::unexpected(fmt::format("missing contributor {} for {}", node, request.path));
    auto file = load_contributor(*it->second, request.store);
    if (!file)
      return std::unexpected(
          fmt::format("failed to parse mod file for {} in {}: {}", it->second->id(), request.path, file.error()));
    inputs.contributors.insert_or_assign(node, std::move(*file));
  }
  // Mending looks up each node with at(), so it has to wait until the contributors are complete.
  mend_unloaded_copies(inputs, request);
  return inputs;
}

// The pointer leads into the arguments and lives no longer than they do. Null means there is
// neither a vanilla file nor a file for a DAG node.
const game::eu4::script::ParsedScriptFile* first_contributor_entry(
    const dag::PathDag& dag, const std::optional<game::eu4::script::ParsedScriptFile>& vanilla,
    const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& contributors) {
  if (vanilla) return &*vanilla;
  for (const auto& node : dag.nodes)
    if (auto it = contributors.find(node); it != contributors.end()) return &it->second;
  return nullptr;
}

}  // namespace kelm::merge::planning::dag_join
