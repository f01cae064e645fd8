#pragma once
// Which mods a merged file's top-level definitions come from: the mods whose own version of a
// definition survives in the output, and every mod that touched it, in dependency order.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/sibling_patch_set.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/structured/tree_kernel/merge_evidence.h"

namespace kelm::merge::address_patch::dag_merge {

using structured::tree_kernel::ContributorsByKey;
using structured::tree_kernel::TraceContributorsByKey;

// The top-level keys a patch touches: the first path segment, else its key (both keys of a
// rename); top-level block items touch none.
std::vector<std::string> patch_top_level_keys(const patch::ClausewitzPatch& patch);

// An append or removal of one occurrence of a top-level repeated key.
struct RootListChange {
  std::string key;
  std::string item;  // the scalar's text, else the value's digest
  std::uint64_t ordinal = 0;
  bool removed = false;
  friend bool operator==(const RootListChange&, const RootListChange&) = default;
};
std::optional<RootListChange> root_list_change(const patch::ClausewitzPatch& patch);

// The unit's graph as the survival walk reads it.
struct ListChangeWalk {
  std::unordered_map<std::string, std::vector<std::string>> children;  // by precedence, then id
  std::set<std::string> sinks;
  std::unordered_map<std::string, std::vector<RootListChange>> changes;  // by mod, in patch order
};
ListChangeWalk list_change_walk(const planning::dag::PathDag& dag,
                                std::span<const patch_merge::SiblingPatchSet> node_patch_sets);

// True when some path from `mod` down the graph reaches a sink without passing a descendant that
// makes the opposite change to the same occurrence.
bool list_change_survives(const ListChangeWalk& walk, const std::string& mod, const RootListChange& change);

// Per key, one record per mod that touched it, ordered by (level, precedence, id).
TraceContributorsByKey trace_contributors_by_key(const std::map<std::string, std::set<std::string>>& touched_keys,
                                                 const planning::dag::PathDag& dag);

struct ProvenanceInputs {
  const planning::dag::PathDag& dag;
  std::span<const patch_merge::SiblingPatchSet> node_patch_sets;
  const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& contributors;
  // Node id to the statements its own version was diffed against.
  const std::unordered_map<std::string, std::vector<patch::AstStatement>>& baselines;
  std::span<const patch::AstStatement> merged;
};

struct DefinitionTables {
  ContributorsByKey definition_provenance;
  TraceContributorsByKey trace_contributors;
};
DefinitionTables definition_tables(const ProvenanceInputs& inputs);

}  // namespace kelm::merge::address_patch::dag_merge
