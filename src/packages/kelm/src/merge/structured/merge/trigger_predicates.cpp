/*
 * Rewrites the bodies of selected trigger blocks as disjunctions, in place. The walk goes depth
 * first and carries two things down: the script context of the enclosing block and the key path
 * from the root, which the shared block-kind memo needs to classify a block. The mode chooses
 * between a canonical form for merge inputs and a merged, possibly simplified form otherwise.
 * Changes travel back up as a flag, so only blocks with a change inside are rebuilt.
 */
#include "merge/structured/merge/trigger_predicates.h"

#include <algorithm>
#include <array>

#include "merge/address_patch/patch_merge/boolean_or.h"
#include "merge/structured/control_flow/or_predicate.h"

namespace kelm::merge::structured::merge {
namespace {

using game::eu4::content::BooleanMergePolicy;
using game::eu4::content::DivergentBlockPolicy;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using trigger_cases::ScriptContext;
using Statements = std::vector<AstStatement>;

// Only the key is folded to lower case, and only its ASCII letters, so the operators must be
// listed in lower case: `NOT` matches "not", while `nota` already fails on length.
bool is_logical_operator(std::string_view key) {
  static constexpr std::array<std::string_view, 5> kOperators{"and", "or", "not", "nand", "nor"};
  return std::ranges::any_of(kOperators, [&](std::string_view op) {
    return op.size() == key.size() && std::ranges::equal(op, key, [](char a, char b) {
             return a == ((b >= 'A' && b <= 'Z') ? char(b - 'A' + 'a') : b);
           });
  });
}

// The first rule whose key matches exactly wins, case included; a key without a rule gets the
// family's default.
DivergentBlockPolicy divergent_policy(const game::eu4::content::MergePolicies& policies, std::string_view key) {
  for (const auto& [rule_key, policy] : policies.divergent_block_rules)
    if (rule_key == key) return policy;
  return policies.divergent_block;
}

// Flattening runs first so that deduplication sees the flattened alternatives. Both steps share
// one comment list, which is handed to the wrapping step.
Statements canonical_disjunction(Statements items) {
  Statements comments;
  auto alternatives = address_patch::patch_merge::flatten_or_alternatives(std::move(items), comments);
  alternatives = address_patch::patch_merge::dedup_or_alternatives(std::move(alternatives), comments);
  return address_patch::patch_merge::wrap_or_block(std::move(comments), std::move(alternatives));
}

Statements simplified_disjunction(Statements items) {
  Statements merged = address_patch::patch_merge::merge_boolean_or(std::move(items));
  if (auto simpler = control_flow::simplify_or_predicate(merged)) return std::move(*simpler);
  return merged;
}

// `path` always ends with the key of the block being visited: it is extended before the kind
// lookup and shortened again after the children are done.
struct PredicateWalk {
  const game::eu4::content::MergePolicies& policies;
  PredicateMode mode;
  trigger_cases::BlockKindMemo& kinds;
  std::vector<std::string> path;

  // Whether anything in `list` changed.
  bool walk(Statements& list, ScriptContext parent) {
    bool changed = false;
    for (AstStatement& s : list) {
      if (!s.is_assignment() || !s.value().is_block()) continue;
      path.emplace_back(s.key());
      const ScriptContext context = trigger_cases::block_script_context(parent, s.key(), kinds.kind(path));
      Statements items(s.value().items().begin(), s.value().items().end());
      bool canonicalize = false;
      ScriptContext inner = context;
      // A top-level block with the boolean-or rule is treated as a trigger whatever context was
      // found for it. This test comes first, so even a logical operator key is rewritten here.
      if (path.size() == 1 && divergent_policy(policies, s.key()) == DivergentBlockPolicy::BooleanOr) {
        inner = ScriptContext::Trigger;
        canonicalize = true;
      } else if (context == ScriptContext::Trigger && parent != ScriptContext::Trigger &&
                 policies.boolean == BooleanMergePolicy::Or) {
        inner = ScriptContext::Trigger;
        // Only the block where trigger context begins is rewritten; a trigger block directly
        // inside another is left alone. An operator block such as `OR` at that boundary keeps its
        // own body, since its key already states the logic.
        canonicalize = !is_logical_operator(s.key());
      }
      // Children are handled before the block itself, so the disjunction is built from their
      // finished form.
      bool block_changed = walk(items, inner);
      // An empty block stays empty. Any other selected block counts as changed, even when the
      // rewrite yields the same statements.
      if (canonicalize && !items.empty()) {
        items = mode == PredicateMode::Input ? canonical_disjunction(std::move(items))
                                             : simplified_disjunction(std::move(items));
        block_changed = true;
      }
      if (block_changed) {
        // The statement is replaced by one with the new body but the old key and spans, so source
        // positions still point to the original text.
        s = AstStatement::assignment(s.key(), s.key_span(), AstValue::block(std::move(items), s.value().span()),
                                     s.span());
        changed = true;
      }
      path.pop_back();
    }
    return changed;
  }
};

}  // namespace

void simplify_trigger_predicates(Statements& statements, const game::eu4::content::MergePolicies& policies,
                                 PredicateMode mode, trigger_cases::BlockKindMemo& kinds) {
  PredicateWalk{policies, mode, kinds, {}}.walk(statements, ScriptContext::Undetermined);
}

}  // namespace kelm::merge::structured::merge
