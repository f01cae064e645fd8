#pragma once
// The dependency graph restricted to the mods that contribute one game path: each contributor's
// parents are its nearest contributing ancestors; replace_path declarations drop the
// contributors they override.

#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "kelm/playset/dependency/mod_dag.h"

namespace kelm::merge::planning::dag {

struct PathContributor {
  std::string mod_id;
  std::uint64_t precedence = 0;  // higher wins
  bool is_base_game = false;
  bool supplies_no_content = false;
};

// Whose replace_path declarations count.
struct ReplacePathPolicy {
  struct HonourAll {};
  struct IgnoreFor {
    std::set<std::string> mods;
  };
  struct IgnoreAll {};
  std::variant<HonourAll, IgnoreFor, IgnoreAll> rule = HonourAll{};
};

// (mod id, dependency id) pairs whose edge is ignored.
using DependencyOverrides = std::vector<std::pair<std::string, std::string>>;

struct PathDag {
  static constexpr std::uint64_t kNoPrecedence = std::numeric_limits<std::uint64_t>::max();

  std::string path;
  std::vector<std::string> nodes;  // ascending precedence
  std::unordered_set<std::string> node_set;
  std::unordered_map<std::string, std::vector<std::string>> parents;
  std::unordered_set<std::string> replacers;
  std::unordered_map<std::string, std::uint64_t> precedence;

  std::span<const std::string> parents_of(const std::string& id) const;
  std::uint64_t precedence_of(const std::string& id) const;
  bool contains(const std::string& id) const { return node_set.contains(id); }
  bool is_replacer(const std::string& id) const { return replacers.contains(id); }
};

PathDag build_path_dag(const ModDag& mod_dag, std::string_view path, std::span<const PathContributor> contributors,
                       const ReplacePathPolicy& policy, const DependencyOverrides& overrides);

}  // namespace kelm::merge::planning::dag
