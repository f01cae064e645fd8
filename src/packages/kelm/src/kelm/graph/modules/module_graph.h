#pragma once
// The module view of a bound playset: every symbol as a node "{kind}:{name}", the references
// between the definitions that hold them and the symbols they name, the game-directory module of
// each symbol's file and the mods that define it. All collections are ordered by bytes, so every
// walk over them is deterministic.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "kelm/check/runtime/runtime_overlap_state.h"

namespace kelm::graph::modules {

// The mod id that stands for a definition without one.
inline constexpr std::string_view kUnnamedModId = "__base__";

struct ModuleGraph {
  std::set<std::string, std::less<>> nodes;
  // (node holding the reference, referenced node) -> number of references
  std::map<std::pair<std::string, std::string>, std::uint32_t> edges;
  std::map<std::string, std::string, std::less<>> module_of;  // the last definition met wins
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> mods_of;

  friend bool operator==(const ModuleGraph&, const ModuleGraph&) = default;
};

// "common/<stem of the second component>" (likewise "history" and "map"), the first component
// alone when those three have no second, else the stem of the first component ("events").
std::string module_name_of_path(std::string_view game_path);

// Nodes, modules and mods from the state's definitions; edges from each reference to the
// definition whose body encloses it (the smallest name when one scope holds several).
ModuleGraph project_module_graph(const check::runtime::RuntimeOverlapState& state);

}  // namespace kelm::graph::modules
