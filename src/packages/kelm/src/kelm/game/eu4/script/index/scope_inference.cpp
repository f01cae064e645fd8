/*
 * Works out scopes by letting sets of possible scopes flow from callers to the definitions they
 * call, until a pass changes nothing. One part infers what THIS can be in scripted effects and
 * triggers, and the other carries FROM and ROOT into those and into events. In both, a set's
 * position in its vector equals the definition's position in the index, so definitions must not be
 * added, removed or reordered meanwhile. Results are written to the definitions once the sets are
 * final.
 */
#include "kelm/game/eu4/script/index/scope_inference.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/game/eu4/script/reference/scope_resolution.h"
#include "kelm/model/scope/base_scope.h"
#include "kelm/util/white_space.h"

namespace kelm::game::eu4::script::index {

namespace {

using model::scope::MaybeScope;
using model::scope::ScopeSet;
using model::semantic::ScopeId;
using model::semantic::ScopeNode;
using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;
using model::semantic::SymbolReference;
using reference::BodyScopeMap;

bool is_effect_or_trigger(SymbolKind kind) {
  return kind == SymbolKind::ScriptedEffect || kind == SymbolKind::ScriptedTrigger;
}

// A reference taking part in a fixpoint, with the definitions it targets worked out once:
// definitions never change during the passes, only their scope sets do.
struct Call {
  // Points into the index's reference vector, which must not grow or be reordered while calls are
  // held.
  const SymbolReference* reference;
  reference::DefinitionPositions targets;
};

// Drops references whose scope id is out of range and those without a target, so the passes can
// use both unchecked.
template <typename Wanted, typename Targets>
std::vector<Call> calls_of(const SemanticIndex& index, Wanted wanted, Targets targets_of) {
  std::vector<Call> calls;
  for (const SymbolReference& ref : index.symbol_references) {
    if (!wanted(ref.kind) || ref.scope_id >= index.scopes.size()) continue;
    auto targets = targets_of(ref);
    if (!targets.empty()) calls.push_back(Call{&ref, std::move(targets)});
  }
  return calls;
}

// The steps share the sets and run in a fixed order: scopes known from the definitions come first,
// then those from calls, then two fallbacks that read or extend the result, and last the write to
// the index.
class Inference {
 public:
  explicit Inference(SemanticIndex& index)
      : index_(index),
        lookup_(index.symbol_definitions),
        bodies_(reference::build_body_scope_map(index.symbol_definitions)),
        sets_(index.symbol_definitions.size()),
        base_(model::scope::base_scopes()) {}

  void run() {
    seed();
    propagate_calls();
    add_uncalled_effect_scopes();
    add_capital_scope_triggers();
    write_back();
  }

 private:
  void seed() {
    // Sets exist for definitions of every kind, so positions line up, but only effects and
    // triggers are seeded.
    for (std::size_t p = 0; p < sets_.size(); ++p) {
      const SymbolDefinition& def = index_.symbol_definitions[p];
      if (is_effect_or_trigger(def.kind) && def.this_scope.is_known()) sets_[p] = ScopeSet::from(def.this_scope.scope);
    }
  }

  // Reads the sets as they are now, so the same scope can give a larger answer in a later pass.
  ScopeSet this_at(ScopeId scope) const {
    return reference::effective_this_scopes(index_.scopes, bodies_, sets_, scope);
  }

  // Scopes a call argument may stand for, judged at the caller's scope and not in the called body.
  // An argument "owner" gives country and "capital_scope" gives province; an unrecognised text
  // gives an empty set, which adds nothing.
  ScopeSet value_scopes(std::string_view value, ScopeId scope) const {
    value = util::trim_unicode_white_space(value);
    if (value.empty()) return {};
    if (value == "THIS" || value == "ROOT" || value == "FROM" || value == "PREV") {
      return reference::resolve_alias_scopes(index_.scopes, bodies_, sets_, scope, value);
    }
    if (value == "owner" || cwt::is_country_tag(value)) return ScopeSet::from(base_.country);
    if (value == "capital_scope" || cwt::is_province_id_key(value)) return ScopeSet::from(base_.province);
    return {};
  }

  // Passes over the calls in reference order until one changes nothing. Sets change during a
  // pass and later calls of the same pass see the change, so the passes are kept as they are
  // rather than reordered into a worklist.
  void propagate_calls() {
    const auto calls = calls_of(
        index_, is_effect_or_trigger,
        [&](const SymbolReference& ref) { return reference::matching_definition_indices(lookup_, ref, ref.kind); });
    // Scopes are only ever added to the sets, so the loop stops once no call has anything new to
    // give.
    for (bool changed = true; changed;) {
      changed = false;
      for (const Call& call : calls) changed |= apply_call(call);
    }
  }

  bool apply_call(const Call& call) {
    const SymbolReference& ref = *call.reference;
    const ScopeSet caller = this_at(ref.scope_id);
    // The caller's own scope may still be unknown in this pass; a later pass tries the call again
    // if anything changed.
    if (caller.empty()) return false;
    bool changed = false;
    for (const std::size_t p : call.targets) {
      // The caller's scopes join those already there. An effect seeded with province and called
      // from a country ends with both, and so with no single inferred scope.
      ScopeSet next = sets_[p] | caller;
      const SymbolDefinition& def = index_.symbol_definitions[p];
      if (def.kind == SymbolKind::ScriptedEffect) {
        for (const auto& [name, value] : ref.arguments) {
          // The binary search needs block_parameters to be sorted. Only arguments named there
          // count, since their values supply scopes for the effect's body.
          if (std::binary_search(def.block_parameters.begin(), def.block_parameters.end(), name)) {
            next |= value_scopes(value, ref.scope_id);
          }
        }
      }
      if (next != sets_[p]) {
        sets_[p] = next;
        changed = true;
      }
    }
    return changed;
  }

  // An effect no call gave a scope takes the scopes its own body's nodes fix.
  void add_uncalled_effect_scopes() {
    // Effects are marked before any set is filled, so one that gains a scope from its first node
    // still collects from its later nodes. Filling sets while choosing would make the outcome
    // depend on that first node.
    std::vector<bool> marked(sets_.size(), false);
    bool any = false;
    for (std::size_t p = 0; p < sets_.size(); ++p) {
      if (index_.symbol_definitions[p].kind == SymbolKind::ScriptedEffect && sets_[p].empty()) marked[p] = any = true;
    }
    if (!any) return;
    for (ScopeId s = 0; s < index_.scopes.size(); ++s) {
      const auto p = reference::enclosing_definition(index_, bodies_, s);
      // Nodes outside any definition, and those in effects that already had scopes, are passed
      // over.
      if (!p || !marked[*p]) continue;
      const ScopeSet t = this_at(s);
      if (!t.empty()) sets_[*p] |= t;
    }
  }

  // capital_scope only exists in country scope, so a trigger using it runs in a country.
  void add_capital_scope_triggers() {
    for (const auto& usage : index_.key_usages) {
      if (usage.key != "capital_scope") continue;
      const auto p = reference::enclosing_definition(index_, bodies_, usage.scope_id);
      // Country is added to whatever the calls gave. A trigger also called from a province then
      // holds two scopes, so its single scope is written as unknown.
      if (p && index_.symbol_definitions[*p].kind == SymbolKind::ScriptedTrigger) sets_[*p].insert(base_.country);
    }
  }

  void write_back() {
    for (std::size_t p = 0; p < sets_.size(); ++p) {
      SymbolDefinition& def = index_.symbol_definitions[p];
      if (!is_effect_or_trigger(def.kind)) continue;
      def.inferred_scopes = sets_[p];
      // The single scope is known only when exactly one remains; none and several both read as
      // unknown, while inferred_scopes still tells them apart.
      def.inferred_this = sets_[p].size() == 1 ? MaybeScope::known(sets_[p].members().front()) : MaybeScope::unknown();
    }
  }

  SemanticIndex& index_;
  reference::DefinitionLookup lookup_;
  BodyScopeMap bodies_;
  std::vector<ScopeSet> sets_;
  model::scope::BaseScopes base_;
};

bool takes_from_and_root(SymbolKind kind) { return is_effect_or_trigger(kind) || kind == SymbolKind::Event; }

// What `alias` stands for at `scope`: the nearest node up the chain that binds it to a known
// scope, or that is the body of a definition whose set for it is not empty.
ScopeSet alias_along_chain(const SemanticIndex& index, const BodyScopeMap& bodies, const std::vector<ScopeSet>& sets,
                           ScopeId scope, const std::string& alias) {
  ScopeSet found;
  reference::walk_scope_chain(index.scopes, scope, [&](ScopeId id, const ScopeNode& node) {
    // A binding to an unknown scope does not end the search; the definition's set and then the
    // outer nodes are still tried.
    if (const auto it = node.aliases.find(alias); it != node.aliases.end() && it->second.is_known()) {
      found = ScopeSet::from(it->second.scope);
      return true;
    }
    const auto body = bodies.find(id);
    // An empty set lets the walk go on outward. If no node answers, the result is empty.
    if (body == bodies.end() || body->second >= sets.size() || sets[body->second].empty()) return false;
    found = sets[body->second];
    return true;
  });
  return found;
}

MaybeScope single_member(ScopeSet set) {
  return set.size() == 1 ? MaybeScope::known(set.members().front()) : MaybeScope::unknown();
}

}  // namespace

void infer_definition_scopes(SemanticIndex& index) { Inference(index).run(); }

void propagate_from_and_root(SemanticIndex& index) {
  const reference::DefinitionLookup lookup(index.symbol_definitions);
  const BodyScopeMap bodies = reference::build_body_scope_map(index.symbol_definitions);
  const std::size_t count = index.symbol_definitions.size();
  std::vector<ScopeSet> from_sets(count);
  std::vector<ScopeSet> root_sets(count);

  const auto calls = calls_of(index, takes_from_and_root, [&](const SymbolReference& ref) {
    // Event references are matched to their targets by a lookup of their own, while effects and
    // triggers are matched by kind.
    return ref.kind == SymbolKind::Event ? reference::resolve_event_reference_targets(lookup, ref)
                                         : reference::matching_definition_indices(lookup, ref, ref.kind);
  });
  const std::string from_alias = "FROM";
  const std::string root_alias = "ROOT";
  for (bool changed = true; changed;) {
    changed = false;
    for (const Call& call : calls) {
      const ScopeId scope = call.reference->scope_id;
      // FROM and ROOT are looked up separately, so they may come from different nodes. New aliases
      // are written only after the loop, so each lookup here sees the bindings the index came with
      // plus the growing sets.
      const ScopeSet from = alias_along_chain(index, bodies, from_sets, scope, from_alias);
      const ScopeSet root = alias_along_chain(index, bodies, root_sets, scope, root_alias);
      if (from.empty() && root.empty()) continue;
      for (const std::size_t p : call.targets) {
        const ScopeSet next_from = from_sets[p] | from;
        const ScopeSet next_root = root_sets[p] | root;
        // Only real growth counts as a change; otherwise a cycle of calls would keep the loop
        // running.
        if (next_from == from_sets[p] && next_root == root_sets[p]) continue;
        from_sets[p] = next_from;
        root_sets[p] = next_root;
        changed = true;
      }
    }
  }

  for (std::size_t p = 0; p < count; ++p) {
    SymbolDefinition& def = index.symbol_definitions[p];
    if (!takes_from_and_root(def.kind)) continue;
    if ((!from_sets[p].empty() || !root_sets[p].empty()) && def.scope_id < index.scopes.size()) {
      auto& aliases = index.scopes[def.scope_id].aliases;
      // An alias the walker already bound, known or not, stays as it is.
      if (!from_sets[p].empty()) aliases.emplace(from_alias, single_member(from_sets[p]));
      // Several possible scopes give an alias bound to unknown, while root_scopes keeps the full
      // set.
      if (!root_sets[p].empty()) aliases.emplace(root_alias, single_member(root_sets[p]));
    }
    def.from_scopes = from_sets[p];
    def.root_scopes = root_sets[p];
  }
}

}  // namespace kelm::game::eu4::script::index
