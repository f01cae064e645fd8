/*
 * Places the emitted files of each transform in the merge plan, a whole transform at a time.
 * `taken` starts as the index of planned and reserved paths and grows with each accepted
 * transform, so of two transforms that want the same path the one earlier in the set gets it. A
 * transform with a collision only gains review messages; the plan and `taken` stay as they were.
 */
#include "kelm/merge/transform/generated_outputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "kelm/util/unicode_case.h"

namespace kelm::merge::transform {
namespace {

using model::merge::MergePlanStrategy;

// The messages of the outputs that meet a taken path or an earlier output of their own;
// `local` receives the others.
std::vector<std::string> output_collisions(const PreparedTransformation& transform, const CaselessPaths& taken,
                                           CaselessPaths& local) {
  std::vector<std::string> messages;
  for (const auto& output : transform.emitted) {
    std::string lower = util::unicode_lowercase(output.path.as_str());
    const auto met = taken.find(lower);
    // A hit in `taken` leaves `own` at `local.end()`, so the message has one path to name. If a
    // transform emits `gui/A.txt` and then `gui/a.txt`, the second misses `taken`, meets the first
    // in `local` and is reported against `gui/A.txt`.
    const auto own = met == taken.end() ? local.find(lower) : local.end();
    if (met != taken.end() || own != local.end()) {
      const std::string& written = met != taken.end() ? met->second : own->second;
      messages.push_back(fmt::format("generated output `{}` collides with `{}`", output.path.as_str(), written));
    } else {
      local.emplace(std::move(lower), std::string(output.path.as_str()));
    }
  }
  return messages;
}

void add_generated_entries(const PreparedTransformation& transform, model::merge::MergePlanResult& plan) {
  for (const auto& output : transform.emitted) {
    plan.paths.push_back({.target = {model::merge::MergeFileTarget{output.path}}, .strategy = MergePlanStrategy::Generated});
    // The totals must move together with `paths`, one step per entry added.
    ++plan.strategies.total_paths;
    ++plan.strategies.by_strategy[static_cast<std::size_t>(MergePlanStrategy::Generated)];
  }
}

}  // namespace

CaselessPaths planned_output_index(const model::merge::MergePlanResult& plan) {
  CaselessPaths index;
  for (const auto& entry : plan.paths)
    for (const auto path : entry.target.output_paths())
      index.insert_or_assign(util::unicode_lowercase(path.as_str()), std::string(path.as_str()));
  return index;
}

void register_generated_outputs(PreparedTransforms& set, const std::map<std::string, std::string, std::less<>>* reserved,
                                model::merge::MergePlanResult& plan) {
  // Nothing to place: the index of the plan's paths is not needed.
  if (std::ranges::all_of(set.transforms, [](const auto& t) { return t.emitted.empty(); })) return;
  CaselessPaths taken = planned_output_index(plan);
  if (reserved != nullptr)
    for (const auto& [path, description] : *reserved) taken.insert_or_assign(util::unicode_lowercase(path), path);
  for (auto& transform : set.transforms) {
    CaselessPaths local;
    auto collisions = output_collisions(transform, taken, local);
    if (!collisions.empty()) {
      transform.review.insert(transform.review.end(), std::make_move_iterator(collisions.begin()),
                              std::make_move_iterator(collisions.end()));
      // Skipping the merge below keeps the withheld paths free for later transforms.
      continue;
    }
    add_generated_entries(transform, plan);
    // `local` holds only paths that missed `taken`, so every entry moves across.
    taken.merge(local);
  }
}

}  // namespace kelm::merge::transform
