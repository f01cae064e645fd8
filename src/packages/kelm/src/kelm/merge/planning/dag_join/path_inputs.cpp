#include "kelm/merge/planning/dag_join/path_inputs.h"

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
    return **shared;
  }
  auto [file, digest] =
      game::eu4::script::read_and_parse_script_file(contributor.id(), contributor.mod_root, contributor.file.game_path);
  if (!digest) {
    if (file.parse_issues.empty()) return std::unexpected(std::string("unreadable file"));
    return std::unexpected(std::move(file.parse_issues.front().message));
  }
  return std::move(file);
}

// The game loads the DAG's last node's copy; the others are mended against it.
void mend_unloaded_copies(PathInputs& inputs, const VanillaBaselineRequest& request) {
  if (inputs.dag.nodes.size() < 2) return;
  std::vector<ShippedCopy> copies;
  for (const auto& node : inputs.dag.nodes) copies.push_back({node, inputs.contributors.at(node).ast.statements});
  const auto* family = (inputs.vanilla ? *inputs.vanilla : inputs.contributors.at(inputs.dag.nodes.back())).content_family;
  const std::span<const Statement> base =
      inputs.vanilla ? std::span<const Statement>(inputs.vanilla->ast.statements) : std::span<const Statement>{};
  // Without its family an event is a `country_event` like every other: nothing is left out.
  const auto elsewhere = request.playset_names != nullptr && family != nullptr ? request.playset_names->for_path(request.path)
                                                                               : LoadedElsewhere{};
  const auto mended =
      plan_unloaded_copies(family, base, copies, elsewhere, preferences_in(request.resolutions, {std::string(request.path)}));
  auto& loaded = inputs.contributors.at(inputs.dag.nodes.back()).ast.statements;
  for (const MendedCopy& copy : mended) {
    auto& statements = inputs.contributors.at(copy.mod_id).ast.statements;
    lend_kept(family, statements, copy.mending, loaded);
    apply_mending(family, base, copy.mending, statements);
  }
}

}  // namespace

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

  for (const auto& contributor : request.contributors) {
    if (!contributor.is_base) continue;
    auto file = load_contributor(contributor, request.store);
    if (!file) return std::unexpected(fmt::format("failed to parse vanilla file for {}: {}", request.path, file.error()));
    inputs.vanilla = std::move(*file);
    break;
  }

  std::unordered_map<std::string, const UnitContributor*> mods;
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
  mend_unloaded_copies(inputs, request);
  return inputs;
}

const game::eu4::script::ParsedScriptFile* first_contributor_entry(
    const dag::PathDag& dag, const std::optional<game::eu4::script::ParsedScriptFile>& vanilla,
    const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& contributors) {
  if (vanilla) return &*vanilla;
  for (const auto& node : dag.nodes)
    if (auto it = contributors.find(node); it != contributors.end()) return &it->second;
  return nullptr;
}

}  // namespace kelm::merge::planning::dag_join
