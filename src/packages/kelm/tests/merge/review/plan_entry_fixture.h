/*
 * Inline builders that let a test write a plan entry in one expression. plan_mod and
 * plan_base_game make contributors for file_entry, which takes the last one as the winner, so
 * callers list them with the winning one at the end. module_entry sets neither contributors nor a
 * winner; a test that needs them adds them to the result.
 */
#pragma once
// Plan entries for the review and strategy tests: a file or a definition module with its
// strategy and contributors, named by literals the tests know to be valid.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "kelm/merge/plan/merge_plan.h"

namespace kelm::testing {

inline model::game_path::GamePathBuf path_buf(std::string_view text) {
  return model::game_path::GamePathBuf::parse(text).value();
}

inline model::merge::MergePlanContributor plan_mod(std::string id, std::uint64_t precedence, std::string source = "",
                                              bool base = false) {
  // The default source is made from the id and so has to come before the id is moved away below:
  // plan_mod("a", 1) gets the source "a/file".
  if (source.empty()) source = id + "/file";
  return {std::move(id), std::move(source), precedence, base};
}

inline model::merge::MergePlanContributor plan_base_game(std::string source = "game/file") {
  // Marked as base and given precedence 0, so that mods numbered from 1 rank above it.
  return {"__game__eu4", std::move(source), 0, true};
}

inline model::merge::MergePlanEntry file_entry(std::string_view path,
                                               model::merge::MergePlanStrategy strategy =
                                                   model::merge::MergePlanStrategy::CopyThrough,
                                               std::vector<model::merge::MergePlanContributor> contributors = {},
                                               std::vector<std::string> notes = {}) {
  model::merge::MergePlanEntry entry{.target = {model::merge::MergeFileTarget{path_buf(path)}},
                                     .strategy = strategy,
                                     .contributors = std::move(contributors),
                                     .notes = std::move(notes)};
  // Position decides here, not the precedence number. The list is read from the entry because the
  // parameter has already been moved from, and an empty list leaves the winner unset.
  if (!entry.contributors.empty()) entry.winner = entry.contributors.back();
  return entry;
}

// A module of `family`/`name` writing `outputs`, each inside its parent directory.
inline model::merge::MergePlanEntry module_entry(std::string family, std::string name,
                                                 std::initializer_list<std::string_view> outputs,
                                                 model::merge::MergePlanStrategy strategy =
                                                     model::merge::MergePlanStrategy::StructuralMerge,
                                                 std::optional<std::string> replace_prefix = std::nullopt) {
  model::merge::MergeModuleTarget module{.id = {std::move(family), std::move(name)}};
  for (auto output : outputs) {
    // The same prefix is handed to each output, so it is passed by copy and not moved inside the
    // loop. An output that create() refuses has no value, and value() then fails the test at once.
    module.outputs.push_back(model::merge::MergeModuleOutput::create(path_buf(output), replace_prefix).value());
  }
  return {.target = {std::move(module)}, .strategy = strategy};
}

}  // namespace kelm::testing
