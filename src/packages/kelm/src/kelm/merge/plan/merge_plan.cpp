/*
 * Gives plan strategies their names, works out which files a target writes, and turns a plan into
 * JSON. merge_plan_json_text converts the whole result, and each nested type is written by its own
 * to_json overload. The JSON type keeps members in insertion order, so the order of the
 * assignments is the order in the written plan. Strategy names serve both as values in entries and
 * as member names in the tally, so renaming one changes both places.
 */
#include "kelm/merge/plan/merge_plan.h"

#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/util/assert.h"

namespace kelm::model::merge {

std::string_view merge_plan_strategy_name(MergePlanStrategy strategy) {
  // There is no default case, so a compiler can warn when a new enumerator has no name.
  switch (strategy) {
    case MergePlanStrategy::CopyThrough: return "copy_through";
    case MergePlanStrategy::LastWriterOverlay: return "last_writer_overlay";
    case MergePlanStrategy::StructuralMerge: return "structural_merge";
    case MergePlanStrategy::LocalisationMerge: return "localisation_merge";
    case MergePlanStrategy::ManualConflict: return "manual_conflict";
    case MergePlanStrategy::Generated: return "generated";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

std::optional<MergeModuleOutput> MergeModuleOutput::create(game_path::GamePathBuf output_path,
                                                           std::optional<std::string> replace_prefix) {
  const std::string_view parent = output_path.as_path().parent();
  if (parent.empty()) return std::nullopt;
  // The prefix is copied out before output_path is moved on the next line, since parent is a view
  // of the path's text. For "common/ideas/a.txt" it is "common/ideas".
  std::string prefix(parent);
  return MergeModuleOutput{std::move(output_path), std::move(prefix), std::move(replace_prefix)};
}

std::vector<game_path::GamePath> MergePlanTarget::output_paths() const {
  if (const auto* file = std::get_if<MergeFileTarget>(&value)) return {file->path.as_path()};
  std::vector<game_path::GamePath> out;
  for (const auto& output : std::get<MergeModuleTarget>(value).outputs) out.push_back(output.output_path);
  return out;
}

game_path::GamePath MergePlanEntry::output_path() const {
  if (const auto* file = std::get_if<MergeFileTarget>(&target.value)) return file->path;
  const auto& outputs = std::get<MergeModuleTarget>(target.value).outputs;
  // front() on an empty vector is undefined, so the rule that a module has an output is asserted
  // first.
  KELM_ASSERT(!outputs.empty(), "a definition-module plan target has at least one output");
  return outputs.front().output_path;
}

MergePlanStrategies MergePlanStrategies::tally(const std::vector<MergePlanEntry>& entries) {
  MergePlanStrategies out;
  out.total_paths = entries.size();
  // The enumerator's value is the slot, which needs values running from 0 without gaps. Two
  // CopyThrough entries and one Generated give total_paths 3, slot 0 the value 2 and slot 5 the
  // value 1.
  for (const auto& entry : entries) ++out.by_strategy[static_cast<std::size_t>(entry.strategy)];
  return out;
}

void push_plan_message(MergePlanResult& plan, std::string message) { plan.messages.push_back(std::move(message)); }

void to_json(nlohmann::ordered_json& out, const MergeUnitId& id) {
  out = nlohmann::ordered_json::object();
  out["family_id"] = id.family_id;
  out["module_name"] = id.module_name;
}

void to_json(nlohmann::ordered_json& out, const MergeModuleOutput& output) {
  out = nlohmann::ordered_json::object();
  out["output_path"] = output.output_path.str();
  out["namespace_prefix"] = output.namespace_prefix;
  // An absent prefix leaves the member out altogether, unlike an entry's winner, which is written
  // as null.
  if (output.replace_prefix) out["replace_prefix"] = *output.replace_prefix;
}

void to_json(nlohmann::ordered_json& out, const MergePlanTarget& target) {
  out = nlohmann::ordered_json::object();
  if (const auto* file = std::get_if<MergeFileTarget>(&target.value)) {
    // "kind" tells a reader which members follow: "path" for a file, or "id", "input_paths" and
    // "outputs" for a module.
    out["kind"] = "file";
    out["path"] = file->path.str();
    return;
  }
  const auto& module = std::get<MergeModuleTarget>(target.value);
  out["kind"] = "module";
  out["id"] = module.id;
  // ordered_json stores its members in a vector, so adding another member may move this array. It
  // has to be filled before "outputs" is added, or the reference would dangle.
  auto& inputs = out["input_paths"] = nlohmann::ordered_json::array();
  for (const auto& path : module.input_paths) inputs.push_back(path.str());
  auto& outputs = out["outputs"] = nlohmann::ordered_json::array();
  for (const auto& output : module.outputs) outputs.push_back(output);
}

void to_json(nlohmann::ordered_json& out, const MergePlanContributor& contributor) {
  out = nlohmann::ordered_json::object();
  out["mod_id"] = contributor.mod_id;
  out["source_path"] = contributor.source_path;
  out["precedence"] = contributor.precedence;
  out["is_base_game"] = contributor.is_base_game;
}

void to_json(nlohmann::ordered_json& out, const MergePlanEntry& entry) {
  out = nlohmann::ordered_json::object();
  out["target"] = entry.target;
  out["strategy"] = merge_plan_strategy_name(entry.strategy);
  // Assigning an array first writes an entry without contributors as [] and not null. As with the
  // module's inputs, the loop must finish before the next member is added.
  auto& contributors = out["contributors"] = nlohmann::ordered_json::array();
  for (const auto& contributor : entry.contributors) contributors.push_back(contributor);
  // A default-constructed JSON value is null, so the member is present even when no contributor
  // wins outright.
  out["winner"] = entry.winner ? nlohmann::ordered_json(*entry.winner) : nlohmann::ordered_json();
  out["notes"] = entry.notes;
}

void to_json(nlohmann::ordered_json& out, const MergePlanStrategies& strategies) {
  out = nlohmann::ordered_json::object();
  out["total_paths"] = strategies.total_paths;
  // Strategies with a count of 0 are written too. The loop turns each index back into an
  // enumerator, so index 2 is written as "structural_merge"; kMergePlanStrategyCount must
  // therefore grow with the enum.
  for (std::size_t i = 0; i < kMergePlanStrategyCount; ++i)
    out[std::string(merge_plan_strategy_name(static_cast<MergePlanStrategy>(i)))] = strategies.by_strategy[i];
}

void to_json(nlohmann::ordered_json& out, const MergePlanResult& plan) {
  out = nlohmann::ordered_json::object();
  out["game"] = plan.game;
  out["playset_name"] = plan.playset_name;
  out["generated_at"] = plan.generated_at;
  out["include_game_base"] = plan.include_game_base;
  out["strategies"] = plan.strategies;
  auto& paths = out["paths"] = nlohmann::ordered_json::array();
  for (const auto& entry : plan.paths) paths.push_back(entry);
}

std::expected<std::string, std::string> merge_plan_json_text(const MergePlanResult& plan) {
  return game::eu4::base::snapshot::pretty_json_text(nlohmann::ordered_json(plan));
}

}  // namespace kelm::model::merge
