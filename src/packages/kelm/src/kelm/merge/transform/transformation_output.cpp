/*
 * Connects a run's transformations to its merge plan and keys. One test, `transformation_affects`,
 * decides which plan entries a transformation touches; grouping and annotation both build on it,
 * so they agree on the entries. Emitted files are told apart by name and added to a collector that
 * the caller owns and that grows with each call. Identities are folded into a key, which the
 * digest function hashes only when it differs from the base.
 */
#include "kelm/merge/transform/transformation_output.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/util/ascii.h"

namespace kelm::merge::transform {

using model::game_path::GamePath;
using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;

bool transformation_affects(const PreparedTransformation& transformation, const MergePlanEntry& entry) {
  // A generated entry is settled by the emitted files alone; claimed sources are not consulted for
  // it.
  if (entry.strategy == MergePlanStrategy::Generated) {
    const GamePath output = entry.output_path();
    return std::ranges::any_of(transformation.emitted, [&](const EmittedFile& file) { return file.path == output; });
  }
  if (const auto* file = std::get_if<model::merge::MergeFileTarget>(&entry.target.value)) {
    return transformation.claimed_sources.contains(file->path);
  }
  // A target kind added to the variant needs its own branch above, because std::get throws when
  // the target is not a module.
  const auto& inputs = std::get<model::merge::MergeModuleTarget>(entry.target.value).input_paths;
  return std::ranges::any_of(inputs, [&](const auto& path) { return transformation.claimed_sources.contains(path); });
}

namespace {

std::set<std::size_t> affected_entries(const PreparedTransformation& transformation,
                                       const model::merge::MergePlanResult& plan) {
  std::set<std::size_t> out;
  for (std::size_t i = 0; i < plan.paths.size(); ++i) {
    if (transformation_affects(transformation, plan.paths[i])) out.insert(i);
  }
  return out;
}

bool shares_entry(const std::set<std::size_t>& a, const std::set<std::size_t>& b) {
  return std::ranges::any_of(a, [&](std::size_t i) { return b.contains(i); });
}

}  // namespace

std::vector<std::string> parse_emitted_transformation(EmittedTransformationOutput& collector, GamePath path,
                                                      std::string_view content) {
  // The lowercase copy only chooses the parser; the collector and the problem texts keep the
  // path's own case.
  const std::string lower = util::ascii_lowercase(path.as_str());
  if (lower.size() > 12 && lower.starts_with("localisation/") && lower.ends_with(".yml")) {
    auto file = game::eu4::script::localisation::parse_localisation_text("kelm_output", path.as_str(), content);
    std::vector<std::string> problems;
    for (const auto& issue : file.issues) {
      problems.push_back(fmt::format("{}:{}: {}", path.as_str(), issue.line, issue.message));
    }
    // The file is stored even when it has problems, and only after the loop has read its issues,
    // because it is moved.
    collector.localisation.push_back({path.to_owned(), std::move(file)});
    return problems;
  }
  if (lower.ends_with(".txt") || lower.ends_with(".gui") || lower.ends_with(".gfx")) {
    const auto text = game::eu4::text::decode_paradox_bytes(content);
    auto [ast, diagnostics] = game::eu4::script::parser::parse_clausewitz_content(path.as_str(), text.view());
    // Taken before the next statement moves the diagnostics away.
    const bool clean = diagnostics.empty();
    collector.scripts.push_back({path.to_owned(), std::move(ast), std::move(diagnostics)});
    if (clean) return {};
    return {fmt::format("{}: emitted transformation has parse errors", path.as_str())};
  }
  collector.others.push_back(
      {path.to_owned(), platform::hash::Sha256Hasher().update(content).finalize_hex(), content.size()});
  return {};
}

std::string transform_identity_key(std::span<const PreparedTransformation> transformations, std::string_view base) {
  nlohmann::json pairs = nlohmann::json::array();
  for (const auto& transformation : transformations) {
    // Each pair is a two-element array in the given order, so reordering the transformations
    // changes the key. One without an identity adds nothing and leaves the key as it was.
    if (!transformation.identity.empty()) pairs.push_back({transformation.name, transformation.identity});
  }
  if (pairs.empty()) return std::string(base);
  // Names and identities are the system's own UTF-8 texts, so the dump cannot throw.
  return fmt::format("{}-transform-{}", base, platform::hash::blake3_hex(pairs.dump()));
}

std::optional<std::string> transform_identity_digest(std::span<const PreparedTransformation> transformations,
                                                     std::optional<std::string_view> base) {
  if (!base) return std::nullopt;
  std::string key = transform_identity_key(transformations, *base);
  // A qualified key is longer than its base, so equality means no transformation had an identity.
  // The base is then returned as it stands, not hashed.
  if (key == *base) return key;
  return platform::hash::blake3_hex(key);
}

std::shared_ptr<const EntityTransform> find_transform_for_path(std::span<const PreparedTransformation> transformations,
                                                               GamePath path) {
  for (const auto& transformation : transformations) {
    if (transformation.entity_transform && transformation.entity_transform->applies_to(path)) {
      return transformation.entity_transform;
    }
  }
  return nullptr;
}

std::vector<TransformationGroup> group_transformations_by_entries(
    std::span<const PreparedTransformation> transformations, const model::merge::MergePlanResult& plan) {
  // The groups in the list stay pairwise disjoint: a new group absorbs every group it shares an
  // entry with before it is added. With A on entry 0, B on 1 and C on 0 and 1, A and B first stand
  // apart; C then takes in both, giving one group listed as C, A, B with entries 0 and 1.
  std::vector<TransformationGroup> groups;
  for (const auto& transformation : transformations) {
    // The group points into the caller's span, so the transformations must stay in place while the
    // groups are used.
    TransformationGroup group{{&transformation}, affected_entries(transformation, plan)};
    if (group.entries.empty()) continue;
    for (auto it = groups.begin(); it != groups.end();) {
      if (!shares_entry(it->entries, group.entries)) {
        ++it;
        continue;
      }
      group.entries.insert(it->entries.begin(), it->entries.end());
      group.transformations.insert(group.transformations.end(), it->transformations.begin(),
                                   it->transformations.end());
      // Both inserts above read from `it`, so the erase comes after them; it also invalidates
      // `it`, which is then assigned afresh.
      groups.erase(it);
      it = groups.begin();  // the set has grown: earlier groups may now touch it
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

// Appends without looking for duplicates, so a second call on the same plan would repeat the
// texts.
void annotate_plan_with_transformations(std::span<const PreparedTransformation> transformations,
                                        model::merge::MergePlanResult& plan) {
  for (auto& entry : plan.paths) {
    for (const auto& transformation : transformations) {
      if (!transformation_affects(transformation, entry)) continue;
      entry.notes.insert(entry.notes.end(), transformation.review.begin(), transformation.review.end());
      entry.notes.insert(entry.notes.end(), transformation.notes.begin(), transformation.notes.end());
    }
  }
}

}  // namespace kelm::merge::transform
