#include "kelm/merge/structured/merge/trigger_predicates.h"

#include <algorithm>
#include <array>
#include <optional>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/address_patch/patch_merge/boolean_or.h"
#include "kelm/merge/review/version_in_short.h"
#include "kelm/merge/structured/control_flow/or_predicate.h"

namespace kelm::merge::structured::merge {
namespace {

using game::eu4::content::BooleanMergePolicy;
using game::eu4::content::DivergentBlockPolicy;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using trigger_cases::ScriptContext;
using Statements = std::vector<AstStatement>;

constexpr std::string_view kDisjunctionKey = "OR";
constexpr std::string_view kConjunctionKey = "AND";

bool is_logical_operator(std::string_view key) {
  static constexpr std::array<std::string_view, 5> kOperators{"and", "or", "not", "nand", "nor"};
  return std::ranges::any_of(kOperators, [&](std::string_view op) {
    return op.size() == key.size() && std::ranges::equal(op, key, [](char a, char b) {
             return a == ((b >= 'A' && b <= 'Z') ? char(b - 'A' + 'a') : b);
           });
  });
}

DivergentBlockPolicy divergent_policy(const game::eu4::content::MergePolicies& policies, std::string_view key) {
  for (const auto& [rule_key, policy] : policies.divergent_block_rules)
    if (rule_key == key) return policy;
  return policies.divergent_block;
}

// The branches of an if chain must stay siblings, so they are never held apart.
bool is_chain_branch(const AstStatement& s) {
  return s.is_assignment() && (s.key() == "if" || s.key() == "else_if" || s.key() == "else");
}

bool is_and_block(const AstStatement& s) {
  return s.is_assignment() && s.value().is_block() && s.key() == kConjunctionKey;
}

AstStatement and_block(Statements items, game::eu4::script::parser::SpanRange span) {
  return AstStatement::assignment(kConjunctionKey, span, AstValue::block(std::move(items), span), span);
}

// Inside a trigger block every alternative is held in an AND block of its own, a lone condition
// as much as several (an AND a mod wrote is held in one more). A condition that one revision
// writes alone and another beside further ones then sits at the same place in both trees, so the
// merge sees one alternative edited instead of one deleted and another inserted: two revisions
// that both add a condition, one of which also replaced the old one, would otherwise both be kept.
Statements held_alternatives(Statements alternatives, bool several_statements) {
  if (several_statements) return alternatives;  // already the one AND block of the whole list
  for (AstStatement& alternative : alternatives) {
    if (is_chain_branch(alternative)) continue;
    const auto span = alternative.span();
    Statements items;
    items.push_back(std::move(alternative));
    alternative = and_block(std::move(items), span);
  }
  return alternatives;
}

// Every holder directly inside the disjunction's OR gives back what it holds: one statement (with
// the comments beside it) in its place, several stay in their AND block.
void release_alternatives(Statements& list) {
  for (AstStatement& s : list) {
    if (!s.is_assignment() || !s.value().is_block() || s.key() != kDisjunctionKey) continue;
    Statements alternatives;
    for (const AstStatement& alternative : s.value().items()) {
      const auto held = is_and_block(alternative) ? alternative.value().items() : std::span<const AstStatement>();
      if (std::ranges::count_if(held, [](const AstStatement& i) { return !i.is_comment(); }) == 1)
        alternatives.insert(alternatives.end(), held.begin(), held.end());
      else
        alternatives.push_back(alternative);
    }
    s = AstStatement::assignment(s.key(), s.key_span(), AstValue::block(std::move(alternatives), s.value().span()),
                                 s.span());
  }
}

Statements canonical_disjunction(Statements items, bool conditions) {
  const bool several = std::ranges::count_if(items, [](const AstStatement& i) { return !i.is_comment(); }) > 1;
  Statements comments;
  auto alternatives = address_patch::patch_merge::flatten_or_alternatives(std::move(items), comments);
  alternatives = address_patch::patch_merge::dedup_or_alternatives(std::move(alternatives), comments);
  if (conditions) alternatives = held_alternatives(std::move(alternatives), several);
  return address_patch::patch_merge::wrap_or_block(std::move(comments), std::move(alternatives));
}

Statements simplified_disjunction(Statements items, bool conditions) {
  if (conditions) release_alternatives(items);
  Statements merged = address_patch::patch_merge::merge_boolean_or(std::move(items));
  if (auto simpler = control_flow::simplify_or_predicate(merged)) return std::move(*simpler);
  return merged;
}

// Which blocks hold one disjunction: a top-level block whose divergent policy is boolean OR, and
// the outermost trigger blocks of a family whose booleans merge by OR.
struct BlockChoice {
  ScriptContext inner;
  bool canonicalize = false;
  // A trigger block proper, whose alternatives are conditions (not a definition's fields).
  bool conditions = false;
};

BlockChoice choose_block(const game::eu4::content::MergePolicies& policies, trigger_cases::BlockKindMemo& kinds,
                         std::span<const std::string> path, ScriptContext parent) {
  const std::string& key = path.back();
  const ScriptContext context = trigger_cases::block_script_context(parent, key, kinds.kind(path));
  if (path.size() == 1 && divergent_policy(policies, key) == DivergentBlockPolicy::BooleanOr)
    return {ScriptContext::Trigger, true};
  if (context == ScriptContext::Trigger && parent != ScriptContext::Trigger &&
      policies.boolean == BooleanMergePolicy::Or)
    return {ScriptContext::Trigger, !is_logical_operator(key), true};
  return {context, false};
}

// How many alternatives a disjunction block holds: the children of its one `OR`, else one.
std::size_t alternatives_of(std::span<const AstStatement> items) {
  const AstStatement* only = nullptr;
  for (const AstStatement& item : items) {
    if (item.is_comment()) continue;
    if (only != nullptr) return 1;
    only = &item;
  }
  if (only == nullptr) return 0;
  if (!only->is_assignment() || !only->value().is_block() || (only->key() != "OR" && only->key() != "or")) return 1;
  return static_cast<std::size_t>(std::ranges::count_if(only->value().items(), [](const AstStatement& s) {
    return !s.is_comment();
  }));
}

// Visits each disjunction block with its key path.
template <typename Visit>
struct DisjunctionWalk {
  const game::eu4::content::MergePolicies& policies;
  trigger_cases::BlockKindMemo& kinds;
  Visit visit;
  std::vector<std::string> path;

  void walk(std::span<const AstStatement> list, ScriptContext parent) {
    for (const AstStatement& s : list) {
      if (!s.is_assignment() || !s.value().is_block()) continue;
      path.emplace_back(s.key());
      const BlockChoice choice = choose_block(policies, kinds, path, parent);
      if (choice.canonicalize) visit(path, s.value().items());
      walk(s.value().items(), choice.inner);
      path.pop_back();
    }
  }
};

// A statement on one line, its white space collapsed.
std::string one_line(const AstStatement& s) {
  return review::collapsed_white_space(game::eu4::script::emit::emit_statements_with_indent({s}, ""));
}

Alternative conditions_of(std::span<const AstStatement> items) {
  Alternative out;
  for (const AstStatement& item : items)
    if (!item.is_comment()) out.push_back(one_line(item));
  std::ranges::sort(out);
  return out;
}

// The children of the block's one `OR` (an `AND` child gives its conditions), else the block's
// conditions as one alternative.
std::vector<Alternative> alternatives_in(std::span<const AstStatement> items) {
  const AstStatement* only = nullptr;
  for (const AstStatement& item : items) {
    if (item.is_comment()) continue;
    if (only != nullptr) return {conditions_of(items)};
    only = &item;
  }
  if (only == nullptr || !only->is_assignment() || !only->value().is_block() ||
      (only->key() != "OR" && only->key() != "or"))
    return {conditions_of(items)};
  std::vector<Alternative> out;
  for (const AstStatement& alternative : only->value().items()) {
    if (alternative.is_comment()) continue;
    out.push_back(is_and_block(alternative) ? conditions_of(alternative.value().items())
                                            : conditions_of(std::span<const AstStatement>(&alternative, 1)));
  }
  std::ranges::sort(out);
  return out;
}

// Rebuilds the blocks on the way to each disjunction and nothing else: a block's statements are
// copied only when something below them changes, so each unchanged statement is copied at most
// once, by the nearest block that is rebuilt around it.
struct PredicateWalk {
  const game::eu4::content::MergePolicies& policies;
  PredicateMode mode;
  trigger_cases::BlockKindMemo& kinds;
  std::vector<std::string> path;

  // The rewritten statements of the block `s`, when anything in it changes.
  std::optional<Statements> rewritten_block(const AstStatement& s, ScriptContext parent) {
    path.emplace_back(s.key());
    const auto [inner, canonicalize, conditions] = choose_block(policies, kinds, path, parent);
    const std::span<const AstStatement> held = s.value().items();
    std::optional<Statements> items = rewritten_list(held, inner);
    if (canonicalize && !held.empty()) {
      Statements list = items ? std::move(*items) : Statements(held.begin(), held.end());
      items = mode == PredicateMode::Input ? canonical_disjunction(std::move(list), conditions)
                                           : simplified_disjunction(std::move(list), conditions);
    }
    path.pop_back();
    return items;
  }

  static AstStatement with_items(const AstStatement& s, Statements items) {
    return AstStatement::assignment(s.key(), s.key_span(), AstValue::block(std::move(items), s.value().span()),
                                    s.span());
  }

  // The rewritten `list`, when anything in it changes.
  std::optional<Statements> rewritten_list(std::span<const AstStatement> list, ScriptContext parent) {
    std::optional<Statements> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const AstStatement& s = list[i];
      std::optional<Statements> items;
      if (s.is_assignment() && s.value().is_block()) items = rewritten_block(s, parent);
      if (items && !out) {
        out.emplace();
        out->reserve(list.size());
        out->insert(out->end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (!out) continue;
      if (items)
        out->push_back(with_items(s, std::move(*items)));
      else
        out->push_back(s);
    }
    return out;
  }

  // The top level is rewritten in place.
  void rewrite(Statements& statements) {
    for (AstStatement& s : statements) {
      if (!s.is_assignment() || !s.value().is_block()) continue;
      if (auto items = rewritten_block(s, ScriptContext::Undetermined)) s = with_items(s, std::move(*items));
    }
  }
};

}  // namespace

AlternativeCounts count_alternatives(std::span<const AstStatement> statements,
                                     const game::eu4::content::MergePolicies& policies,
                                     trigger_cases::BlockKindMemo& kinds) {
  AlternativeCounts out;
  const auto count = [&](const std::vector<std::string>& path, std::span<const AstStatement> items) {
    out.emplace(path, alternatives_of(items));
  };
  DisjunctionWalk<decltype(count)>{policies, kinds, count, {}}.walk(statements, ScriptContext::Undetermined);
  return out;
}

AlternativeSets alternatives_at(std::span<const AstStatement> statements,
                                const game::eu4::content::MergePolicies& policies, trigger_cases::BlockKindMemo& kinds,
                                std::span<const std::vector<std::string>> paths) {
  AlternativeSets out;
  const auto collect = [&](const std::vector<std::string>& path, std::span<const AstStatement> items) {
    if (std::ranges::find(paths, path) != paths.end() && !out.contains(path)) out.emplace(path, alternatives_in(items));
  };
  DisjunctionWalk<decltype(collect)>{policies, kinds, collect, {}}.walk(statements, ScriptContext::Undetermined);
  return out;
}

void simplify_trigger_predicates(Statements& statements, const game::eu4::content::MergePolicies& policies,
                                 PredicateMode mode, trigger_cases::BlockKindMemo& kinds) {
  PredicateWalk{policies, mode, kinds, {}}.rewrite(statements);
}

}  // namespace kelm::merge::structured::merge
