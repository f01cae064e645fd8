/*
 * Works out which mods deserve credit for each top-level key of a merged file. It collects the
 * keys that each mod's patches touch, then keeps a mod for a key only if something new it brought
 * is still in the output. For changes to root-level lists it also follows the mod graph downwards,
 * to see whether later mods undid them. Definitions and values are compared by digest or text, not
 * by position. A second table of trace contributors comes from the same touched keys through the
 * shared dependency closure.
 */
#include "kelm/merge/address_patch/dag_merge/definition_provenance.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/merge/structured/tree_kernel/vanilla_lineage.h"

namespace kelm::merge::address_patch::dag_merge {
namespace {

using patch::AstStatement;
using patch::ClausewitzPatch;

// Scalars are compared by their text, anything else by the digest of its value.
std::string item_text(const patch::AstValue& value) {
  if (value.is_scalar()) return value.scalar().as_text();
  return value_digest(value);
}

// Digests of the top-level assignments of `key`.
std::set<std::string> key_digests(std::span<const AstStatement> statements, std::string_view key) {
  // As a set, it ignores the order and the repetition of equal assignments.
  std::set<std::string> out;
  for (const AstStatement& statement : statements)
    if (statement.is_assignment() && statement.key() == key) out.insert(statement_digest(statement));
  return out;
}

// True if the mod has an assignment of the key that its baseline lacks and the output contains.
// With baseline {A}, own {A, B} and merged {B}, B counts. A mod that only removed assignments has
// no new digest and gives false.
bool survives_in_output(std::span<const AstStatement> own, std::span<const AstStatement> baseline,
                        const std::set<std::string>& merged_digests, std::string_view key) {
  const std::set<std::string> before = key_digests(baseline, key);
  for (const std::string& digest : key_digests(own, key))
    if (!before.contains(digest) && merged_digests.contains(digest)) return true;
  return false;
}

}  // namespace

std::vector<std::string> patch_top_level_keys(const ClausewitzPatch& patch) {
  const patch::PatchPath& path = patch::patch_path(patch);
  // Below the root, the first path element is the top-level key. With an empty path the patch acts
  // on the root itself, so its own key is used; a rename touches both the old and the new one.
  if (!path.empty()) return {path.front()};
  return std::visit(
      [](const auto& p) -> std::vector<std::string> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, patch::Rename>) return {p.old_key, p.new_key};
        else if constexpr (requires { p.key; }) return {p.key};
        else return {};
      },
      patch);
}

// The occurrence ordinal is part of the change, so adding and removing equal items cancel out only
// for the same occurrence.
std::optional<RootListChange> root_list_change(const ClausewitzPatch& patch) {
  if (const auto* p = std::get_if<patch::AppendListItem>(&patch); p && p->path.empty())
    return RootListChange{p->key, item_text(p->value), p->target_occurrence.identity_ordinal, false};
  if (const auto* p = std::get_if<patch::RemoveListItem>(&patch); p && p->path.empty())
    return RootListChange{p->key, item_text(p->value), p->source_occurrence.identity_ordinal, true};
  return std::nullopt;
}

ListChangeWalk list_change_walk(const planning::dag::PathDag& dag,
                                std::span<const patch_merge::SiblingPatchSet> node_patch_sets) {
  ListChangeWalk walk;
  std::set<std::string> named;
  for (const std::string& node : dag.nodes)
    for (const std::string& parent : dag.parents_of(node)) {
      // Turns the parent links round, so that the walk can go from a mod to those that build on
      // it.
      walk.children[parent].push_back(node);
      named.insert(parent);
    }
  for (auto& [parent, children] : walk.children)
    std::ranges::stable_sort(children, [&](const std::string& a, const std::string& b) {
      const auto pa = dag.precedence_of(a);
      const auto pb = dag.precedence_of(b);
      // Names break ties in precedence, so the order of the children does not depend on the order
      // of dag.nodes.
      return pa != pb ? pa < pb : a < b;
    });
  // A node that nobody names as a parent is a sink, where a path through the graph ends.
  for (const std::string& node : dag.nodes)
    if (!named.contains(node)) walk.sinks.insert(node);
  for (const auto& set : node_patch_sets)
    for (const ClausewitzPatch& p : set.patches)
      if (auto change = root_list_change(p)) walk.changes[set.mod_id].push_back(std::move(*change));
  return walk;
}

// Searches depth-first from the mod and gives up a path at a node that makes the opposite change.
// One path to a sink is enough. If A appends x, its child B removes it and B leads to C, the
// result is false; if A also has a childless child D, it is true.
bool list_change_survives(const ListChangeWalk& walk, const std::string& mod, const RootListChange& change) {
  RootListChange opposite = change;
  opposite.removed = !change.removed;
  std::unordered_set<std::string> visited;
  std::vector<std::string> stack = {mod};
  while (!stack.empty()) {
    std::string node = std::move(stack.back());
    stack.pop_back();
    // A node reachable through several parents is expanded once, which also bounds the walk.
    if (!visited.insert(node).second) continue;
    // The starting mod is exempt, so its own patches never cancel its change.
    if (node != mod) {
      const auto changes = walk.changes.find(node);
      if (changes != walk.changes.end() && std::ranges::find(changes->second, opposite) != changes->second.end())
        continue;
    }
    if (walk.sinks.contains(node)) return true;
    if (const auto children = walk.children.find(node); children != walk.children.end())
      stack.insert(stack.end(), children->second.rbegin(), children->second.rend());
  }
  return false;
}

TraceContributorsByKey trace_contributors_by_key(const std::map<std::string, std::set<std::string>>& touched_keys,
                                                 const planning::dag::PathDag& dag) {
  // Both backends credit contributors in one dependency order.
  return structured::tree_kernel::mod_dependency_closure(touched_keys, dag);
}

DefinitionTables definition_tables(const ProvenanceInputs& inputs) {
  std::map<std::string, std::set<std::string>> touched;
  for (const auto& set : inputs.node_patch_sets)
    for (const ClausewitzPatch& p : set.patches)
      for (std::string& key : patch_top_level_keys(p)) touched[set.mod_id].insert(std::move(key));
  const ListChangeWalk walk = list_change_walk(inputs.dag, inputs.node_patch_sets);

  std::vector<std::string> mod_order = inputs.dag.nodes;
  // Contributors are listed by rising precedence; mods of equal precedence keep their order in
  // dag.nodes.
  std::ranges::stable_sort(mod_order, [&](const std::string& a, const std::string& b) {
    return inputs.dag.precedence_of(a) < inputs.dag.precedence_of(b);
  });

  // Only keys assigned in the output are considered, so a key that the merge removed gets no
  // provenance entry.
  std::set<std::string> keys;
  for (const AstStatement& statement : inputs.merged)
    if (statement.is_assignment()) keys.emplace(statement.key());

  DefinitionTables tables;
  for (const std::string& key : keys) {
    const std::set<std::string> merged_digests = key_digests(inputs.merged, key);
    std::vector<std::string> kept;
    for (const std::string& mod : mod_order) {
      const auto mod_keys = touched.find(mod);
      const auto own = inputs.contributors.find(mod);
      const auto baseline = inputs.baselines.find(mod);
      // A mod needs a patch on the key, a parsed contribution and a baseline; lacking one of them,
      // it is passed over.
      if (mod_keys == touched.end() || !mod_keys->second.contains(key) || own == inputs.contributors.end() ||
          baseline == inputs.baselines.end())
        continue;
      if (!survives_in_output(own->second.ast.statements, baseline->second, merged_digests, key)) continue;
      if (const auto changes = walk.changes.find(mod); changes != walk.changes.end()) {
        bool has_key = false;
        bool survives = false;
        for (const RootListChange& change : changes->second) {
          if (change.key != key) continue;
          has_key = true;
          if (list_change_survives(walk, mod, change)) {
            survives = true;
            break;
          }
        }
        // List changes can only rule a mod out. Without any for this key the digest test decides
        // alone; with some, at least one must survive.
        if (has_key && !survives) continue;
      }
      kept.push_back(mod);
    }
    // A key without credited mods is left out, not stored with an empty list.
    if (!kept.empty()) tables.definition_provenance.emplace(key, std::move(kept));
  }
  // Takes the touched keys as collected, without the survival tests above.
  tables.trace_contributors = trace_contributors_by_key(touched, inputs.dag);
  return tables;
}

}  // namespace kelm::merge::address_patch::dag_merge
