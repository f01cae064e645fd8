#pragma once
// The dependency graph of a whole playset: declared dependencies resolved to mods, cycles
// broken deterministically, and one total order in which every mod follows its dependencies.

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kelm/playset/resolved_mod.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::planning::dag {

struct UnresolvedDependency {
  std::string mod_id;
  std::string dependency;  // as written
  friend bool operator==(const UnresolvedDependency&, const UnresolvedDependency&) = default;
};
struct CycleDetected {
  std::vector<std::string> mods;  // one component, its root last
  friend bool operator==(const CycleDetected&, const CycleDetected&) = default;
};
struct CycleEdgeRemoved {
  std::string from;
  std::string to;
  friend bool operator==(const CycleEdgeRemoved&, const CycleEdgeRemoved&) = default;
};
using ModDagDiagnostic = std::variant<UnresolvedDependency, CycleDetected, CycleEdgeRemoved>;

struct ModDag {
  std::vector<std::string> order;
  std::vector<std::pair<std::string, std::string>> unresolved;
  std::unordered_map<std::string, std::vector<std::string>> dependencies;  // every mod, declaration order
  std::unordered_map<std::string, std::vector<std::string>> dependents;    // by playset position
  std::unordered_map<std::string, std::size_t> positions;
  std::unordered_map<std::string, std::vector<model::game_path::GamePathBuf>> replace_paths;
  std::vector<ModDagDiagnostic> diagnostics;

  // Empty when the id is unknown.
  std::span<const std::string> dependencies_of(const std::string& id) const;
  std::span<const model::game_path::GamePathBuf> replace_paths_of(const std::string& id) const;
};

ModDag build_mod_dag(std::span<const input::resolve::ResolvedMod> mods);

}  // namespace kelm::merge::planning::dag
