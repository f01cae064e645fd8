/*
 * Maps a path to the join and adapter that merge it. tree_join_for asks is_definition_module
 * first, which looks the path up in the family registry, and falls back to the path's prefix. The
 * choice points at shared static objects, so callers neither own nor free them.
 */
#pragma once
// The tree join and partition adapter a file's content family selects: the definition-module
// join for definition-module families, the event-file join under "events", the Clausewitz-file
// join otherwise.

#include <string_view>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/structured/definition_module/definition_module_join.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::bench {

struct TreeJoinChoice {
  const merge::structured::tree_kernel::TreeJoinProtocol* join;
  const merge::structured::tree_kernel::TreePartitionAdapter* adapter;
};

// An invalid path or one without a family counts as not a definition module, so it goes on to the
// prefix test.
inline bool is_definition_module(std::string_view path) {
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path) return false;
  const auto* family = game::eu4::content::families::eu4().family_for_path(*game_path);
  return family != nullptr && family->definition_module() != nullptr;
}

inline TreeJoinChoice tree_join_for(std::string_view path) {
  namespace tree_kernel = merge::structured::tree_kernel;
  static const tree_kernel::EventFileJoin events;
  static const tree_kernel::ClausewitzFileJoin clausewitz;
  static const merge::structured::definition_module::DefinitionModuleJoin module;
  static const tree_kernel::WholeFileAdapter whole_file;
  static const tree_kernel::DefinitionModuleAdapter definitions;
  // Tested before the prefix, so a definition-module family under events/ still gets the
  // definition join.
  if (is_definition_module(path)) return {&module, &definitions};
  if (path.starts_with("events/")) return {&events, &whole_file};
  return {&clausewitz, &whole_file};
}

}  // namespace kelm::bench
