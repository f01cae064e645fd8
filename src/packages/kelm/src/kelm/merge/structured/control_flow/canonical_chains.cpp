#include "kelm/merge/structured/control_flow/canonical_chains.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/control_flow/chain_branches.h"
#include "kelm/merge/structured/control_flow/statement_queries.h"
#include "kelm/platform/hash/hex.h"

namespace kelm::merge::structured::control_flow {

namespace ast = kernel::tree::ast;
using ast::AstStatement;
using kernel::tree::ChildCardinality;
using kernel::tree::ChildOrder;
using kernel::tree::SemanticKey;

namespace {

template <class T>
using Result = std::expected<T, AstAdapterError>;

std::unexpected<AstAdapterError> unprovable(std::string detail) {
  return std::unexpected(AstAdapterError::unprovable_structure(std::move(detail)));
}

// The branches of one chain whose bodies normalize to the same tree.
struct EffectGroup {
  std::string key;
  std::vector<AstStatement> body;
  std::vector<NodeSpec> body_nodes;
  // The keys of the body's top-level assignments as the body renders, sorted and unique.
  std::vector<std::string> effect_keys;
  std::vector<AstStatement> leading_comments;
  Guard guard;
  std::size_t ordinal = 0;
  bool synthetic = false;
};

bool has_positive_literal(const Guard& guard) {
  for (const auto& c : guard)
    for (const auto& [atom, polarity] : c)
      if (polarity == kPositive) return true;
  return false;
}

std::set<std::string_view> positive_atoms(const Guard& guard) {
  std::set<std::string_view> out;
  for (const auto& c : guard)
    for (const auto& [atom, polarity] : c)
      if (polarity == kPositive) out.insert(atom);
  return out;
}

// The atoms that every conjunction holds negated; none for false.
std::vector<std::string_view> always_negated_atoms(const Guard& guard) {
  std::vector<std::string_view> out;
  if (guard.empty()) return out;
  for (const auto& [atom, polarity] : *guard.begin()) {
    if (polarity != kNegated) continue;
    const bool everywhere = std::all_of(guard.begin(), guard.end(), [&](const GuardConjunction& c) {
      const auto at = c.find(atom);
      return at != c.end() && at->second == kNegated;
    });
    if (everywhere) out.push_back(atom);
  }
  return out;
}

// The effective guard of every branch: its own condition under the failure of all earlier ones.
// Absent when some branch can never be taken.
Result<std::optional<std::vector<Guard>>> effective_guards(const std::vector<ChainBranch>& branches) {
  std::vector<Guard> out;
  Guard covered = guard_false();
  for (const ChainBranch& branch : branches) {
    auto uncovered = guard_not(covered);
    if (!uncovered) return std::unexpected(std::move(uncovered).error());
    if (!branch.guarded) {
      if (uncovered->empty()) return std::nullopt;
      out.push_back(std::move(*uncovered));
      continue;
    }
    auto effective = guard_and(branch.guard, *uncovered);
    if (!effective) return std::unexpected(std::move(effective).error());
    if (effective->empty()) return std::nullopt;
    out.push_back(std::move(*effective));
    auto next = guard_or(covered, branch.guard);
    if (!next) return std::unexpected(std::move(next).error());
    covered = std::move(*next);
  }
  return out;
}

class ChainLowering {
 public:
  ChainLowering(std::span<const AstStatement> statements, std::size_t index, const ClausewitzTreePolicy& policy,
                ControlFlowNotes& notes)
      : statements_(statements),
        index_(index),
        policy_(policy),
        notes_(notes),
        findings_before_(notes.findings.size()),
        exhausted_before_(notes.exhausted) {}

  Result<LoweredChain> run() {
    auto read = read_chain_branches(statements_, index_, table_);
    if (!read) return std::unexpected(std::move(read).error());
    complete_ = read->has_unguarded;
    next_ = read->next;
    if (auto dup = check_duplicate_guards(read->branches); !dup) return std::unexpected(std::move(dup).error());
    auto effective = effective_guards(read->branches);
    if (!effective) return std::unexpected(std::move(effective).error());
    if (!*effective) return opaque();
    auto bodies = body_blocks(read->branches);
    if (!bodies) return std::unexpected(std::move(bodies).error());
    for (std::size_t i = 0; i < read->branches.size(); ++i)
      if (auto grouped = add_to_group(read->branches[i], std::move((**effective)[i]), std::move((*bodies)[i])); !grouped)
        return std::unexpected(std::move(grouped).error());
    for (auto& [key, group] : groups_) list_.push_back(&group);
    if (complete_) {
      if (list_.size() < 2) return opaque();
      auto chosen = choose_default();
      if (!chosen) return std::unexpected(std::move(chosen).error());
      default_ = *chosen;
    }
    auto order = precedence_order();
    if (!order) return std::unexpected(std::move(order).error());
    return emit(*order);
  }

 private:
  // The chain as written. Its statements are lowered again, so what the bodies' digests noted
  // is dropped rather than reported twice.
  Result<LoweredChain> opaque() {
    notes_.findings.resize(findings_before_);
    notes_.exhausted = exhausted_before_;
    return chain_node(statements_, index_, next_, policy_, notes_);
  }

  static Result<void> check_duplicate_guards(const std::vector<ChainBranch>& branches) {
    std::set<std::string> seen;
    for (const ChainBranch& branch : branches) {
      if (!branch.guarded || branch.synthetic) continue;
      std::string text = guard_text(branch.guard);
      if (!seen.insert(text).second) return std::unexpected(AstAdapterError::duplicate_guard(std::move(text)));
    }
    return {};
  }

  // Effect keys are the keys the body renders with, not those written: a nested chain written
  // with `else_if` may render as `if`/`else` and the rendered text must lower to the same label.
  // A canonical chain renders its first guarded branch as `if`, later ones as `else_if`; an
  // opaque chain renders its statements as written.
  static std::vector<std::string> rendered_effect_keys(std::span<const NodeSpec> nodes) {
    std::vector<std::string> keys;
    for (const NodeSpec& node : nodes) {
      if (node.label == kOpaqueChainLabel) {
        for (const NodeSpec& statement : node.children)
          if (kernel::tree::labels::is_assignment(statement.label) && statement.value) keys.push_back(*statement.value);
      } else if (kernel::tree::labels::is_chain(node.label)) {
        std::size_t guarded = 0;
        for (const NodeSpec& branch : node.children) {
          if (branch.label.starts_with(kGuardedBranchPrefix)) ++guarded;
          if (branch.label == kElseBranchLabel) keys.emplace_back("else");
        }
        if (guarded > 0) keys.emplace_back("if");
        if (guarded > 1) keys.emplace_back("else_if");
      } else if (kernel::tree::labels::is_assignment(node.label) && node.value) {
        keys.push_back(*node.value);
      }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
  }

  // Each branch's body normalized under the digest key. The bodies are hashed together, as the
  // children of one description, since hashing rounds of a few nodes each leave most vector lanes
  // idle. The body nodes keep the digests taken here: the branch block reuses them, and the
  // file's tree (and any enclosing chain's body) need not hash them again.
  Result<std::vector<NodeSpec>> body_blocks(const std::vector<ChainBranch>& branches) {
    NodeSpec all;
    all.children.reserve(branches.size());
    for (const ChainBranch& branch : branches) {
      auto normalized = kernel::tree::normalize_statements_scoped(branch.body, kEffectBodyKey, policy_, notes_);
      if (!normalized) return std::unexpected(std::move(normalized).error());
      all.children.push_back(kernel::tree::block_node(kEffectBodyKey, std::move(*normalized)));
    }
    NormalizedTree::stamp_digests(all);
    return std::move(all.children);
  }

  // The branch's statements move into its group, grouped by the digest of its body block.
  Result<void> add_to_group(ChainBranch& branch, Guard effective, NodeSpec block) {
    std::string key = platform::hash::to_hex(*block.digest);
    const auto found = groups_.find(key);
    if (found == groups_.end()) {
      std::vector<std::string> effect_keys = rendered_effect_keys(block.children);
      groups_.emplace(key, EffectGroup{key, std::move(branch.body), std::move(block.children), std::move(effect_keys),
                                       std::move(branch.leading_comments), std::move(effective), branch.ordinal,
                                       branch.synthetic});
      return {};
    }
    EffectGroup& group = found->second;
    auto joined = guard_or(group.guard, effective);
    if (!joined) return std::unexpected(std::move(joined).error());
    group.guard = std::move(*joined);
    group.synthetic = group.synthetic || branch.synthetic;
    std::move(branch.leading_comments.begin(), branch.leading_comments.end(),
              std::back_inserter(group.leading_comments));
    group.ordinal = std::min(group.ordinal, branch.ordinal);
    return {};
  }

  // The group that runs when no other does: the one whose guard only denies, else the one that
  // holds the source's own `else` or unconditioned branch.
  Result<std::size_t> choose_default() const {
    std::vector<std::size_t> denying;
    std::vector<std::size_t> synthetic;
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (!list_[i]->guard.empty() && !has_positive_literal(list_[i]->guard)) denying.push_back(i);
      if (list_[i]->synthetic) synthetic.push_back(i);
    }
    if (denying.size() == 1) return denying[0];
    if (synthetic.size() == 1) return synthetic[0];
    return unprovable(fmt::format("complete chain has {} possible default cases", synthetic.size()));
  }

  // Groups in the order their guards force: a group that requires an atom to be false comes after
  // the group that tests it; ties by source position.
  Result<std::vector<std::size_t>> precedence_order() const {
    const std::size_t n = list_.size();
    std::map<std::string_view, std::set<std::size_t>> owners;
    for (std::size_t g = 0; g < n; ++g)
      if (g != default_)
        for (std::string_view atom : positive_atoms(list_[g]->guard)) owners[atom].insert(g);
    std::set<std::pair<std::size_t, std::size_t>> before;
    for (std::size_t g = 0; g < n; ++g) {
      if (g == default_) continue;
      for (std::string_view atom : always_negated_atoms(list_[g]->guard)) {
        const auto found = owners.find(atom);
        if (found == owners.end()) continue;
        if (found->second.size() > 1)
          return unprovable(fmt::format("guard atom `{}` has {} precedence owners", atom, found->second.size()));
        const std::size_t owner = *found->second.begin();
        if (owner != g) before.emplace(owner, g);
      }
    }
    if (default_)
      for (std::size_t g = 0; g < n; ++g)
        if (g != *default_) before.emplace(g, *default_);
    std::vector<std::size_t> waiting(n, 0);
    for (const auto& [first, second] : before) ++waiting[second];
    std::vector<bool> placed(n, false);
    std::vector<std::size_t> order;
    while (order.size() < n) {
      std::optional<std::size_t> pick;
      for (std::size_t g = 0; g < n; ++g) {
        if (placed[g] || waiting[g] != 0) continue;
        if (!pick || list_[g]->ordinal < list_[*pick]->ordinal) pick = g;
      }
      if (!pick) return unprovable("source precedence constraints contain a cycle");
      placed[*pick] = true;
      order.push_back(*pick);
      for (const auto& [first, second] : before)
        if (first == *pick) --waiting[second];
    }
    return order;
  }

  std::string effects_identity() const {
    std::vector<std::string_view> keys;
    for (const EffectGroup* g : list_) keys.push_back(g->key);
    return fmt::format("effects:{}", fmt::join(keys, ","));
  }

  // The default effect is a `define_ruler` block holding nothing but comments.
  bool empty_constructor() const {
    if (!default_) return false;
    const AstStatement* only = nullptr;
    for (const AstStatement& s : list_[*default_]->body) {
      if (ast::is_comment(s)) continue;
      if (only != nullptr) return false;
      only = &s;
    }
    if (only == nullptr || !ast::is_block_assignment(*only, "define_ruler")) return false;
    const auto inner = ast::statements(ast::value(*only));
    return std::all_of(inner.begin(), inner.end(), [](const AstStatement& s) { return ast::is_comment(s); });
  }

  // The condition written into a group's `limit`: its guard without the denials that earlier
  // branches already imply, when that is provably the same under the chain's order.
  Result<Guard> limit_guard(const EffectGroup& group) const {
    Guard trimmed;
    for (const GuardConjunction& c : group.guard) {
      GuardConjunction kept;
      for (const auto& [atom, polarity] : c)
        if (polarity == kPositive || !emitted_.contains(atom)) kept.emplace(atom, polarity);
      trimmed.insert(std::move(kept));
    }
    auto own = simplify_guard(std::move(trimmed));
    if (!own) return own;
    auto uncovered = guard_not(covered_);
    if (!uncovered) return uncovered;
    auto effective = guard_and(*own, *uncovered);
    if (!effective) return effective;
    return *effective == group.guard ? std::move(*own) : group.guard;
  }

  // `limit` and `body` together are the branch's block.
  static std::string guarded_label(const AstStatement& limit, std::span<const AstStatement> body,
                                   std::span<const std::string> effect_keys) {
    std::vector<std::string_view> keys;
    for (const std::string& key : effect_keys)
      if (key != "limit") keys.push_back(key);
    const bool exclusive = contains_key("dynasty", limit) || std::any_of(body.begin(), body.end(), [](const AstStatement& s) {
                             return contains_key("dynasty", s);
                           });
    std::string label(kGuardedBranchPrefix);
    if (exclusive) label += "exclusive:";
    if (keys.empty())
      label += "empty";
    else
      label += fmt::format("{}", fmt::join(keys, "+"));
    return label;
  }

  // The branch's block node: the digest's body nodes reused when the family's block rules read
  // the branch key and the digest key alike, otherwise the block lowered afresh.
  Result<NodeSpec> block_spec(std::string_view key, std::optional<AstStatement> limit, EffectGroup& group) {
    NodeSpec node;
    if (policy_.block_rule_is_union(kEffectBodyKey) == policy_.block_rule_is_union(key)) {
      std::vector<NodeSpec> children;
      if (limit) {
        auto limit_node = kernel::tree::normalize_statement_keyed(*limit, "if", policy_, notes_);
        if (!limit_node) return std::unexpected(std::move(limit_node).error());
        children.push_back(std::move(*limit_node));
      }
      std::move(group.body_nodes.begin(), group.body_nodes.end(), std::back_inserter(children));
      node = kernel::tree::block_node(key, std::move(children));
    } else {
      std::vector<AstStatement> block;
      if (limit) block.push_back(std::move(*limit));
      block.insert(block.end(), group.body.begin(), group.body.end());
      auto fresh = kernel::tree::normalize_scalar(ast::make_block(std::move(block)), key, policy_, notes_);
      if (!fresh) return std::unexpected(std::move(fresh).error());
      node = std::move(*fresh);
    }
    node.semantic_key = SemanticKey::scoped(kBranchBodyNamespace, "body");
    return node;
  }

  Result<NodeSpec> branch_spec(EffectGroup& group, bool is_default) {
    std::string label;
    std::optional<AstStatement> limit;
    if (is_default) {
      label = kElseBranchLabel;
    } else {
      auto guard = limit_guard(group);
      if (!guard) return std::unexpected(std::move(guard).error());
      auto rendered = render_guard(table_, *guard);
      if (!rendered) return std::unexpected(std::move(rendered).error());
      std::vector<AstStatement> wrapper;
      wrapper.push_back(ast::make_assignment("OR", ast::make_block(std::move(*rendered))));
      limit = ast::make_assignment("limit", ast::make_block(std::move(wrapper)));
      label = guarded_label(*limit, group.body, group.effect_keys);
    }
    auto block = block_spec(is_default ? "else" : "if", std::move(limit), group);
    if (!block) return std::unexpected(std::move(block).error());
    SemanticKey key{kernel::tree::SemanticKeyScope::Parent, std::string(kBranchSequenceNamespace), label,
                    kernel::tree::SemanticKeyMatchMode::Exact,
                    is_default ? kernel::tree::SemanticKeyLineage::Inherited : kernel::tree::SemanticKeyLineage::Boundary};
    std::vector<NodeSpec> children;
    children.push_back(std::move(*block));
    NodeSpec wrapper = NodeSpec::make(label, std::nullopt, std::move(key), ChildOrder::Ordered,
                                      ChildCardinality::ExactlyOne, std::move(children));
    wrapper.signature = "effect:" + group.key;
    return wrapper;
  }

  Result<void> add_comments(std::span<const AstStatement> comments, std::vector<NodeSpec>& children) {
    for (const AstStatement& c : comments) {
      auto node = kernel::tree::normalize_statement_root(c, policy_, notes_);
      if (!node) return std::unexpected(std::move(node).error());
      children.push_back(std::move(*node));
    }
    return {};
  }

  // Comments written before a branch stay before it, except before the first branch: there they
  // would render outside the chain, so they move on to the second. A chain of one branch has no
  // place inside it for them and is kept as written.
  Result<LoweredChain> emit(const std::vector<std::size_t>& order) {
    const std::span<const AstStatement> first_comments = list_[order.front()]->leading_comments;
    if (order.size() == 1 && !first_comments.empty()) return opaque();
    std::vector<NodeSpec> children;
    for (std::size_t position = 0; position < order.size(); ++position) {
      const std::size_t g = order[position];
      EffectGroup& group = *list_[g];
      if (position == 1)
        if (auto added = add_comments(first_comments, children); !added) return std::unexpected(std::move(added).error());
      if (position != 0)
        if (auto added = add_comments(group.leading_comments, children); !added)
          return std::unexpected(std::move(added).error());
      auto branch = branch_spec(group, default_ == g);
      if (!branch) return std::unexpected(std::move(branch).error());
      children.push_back(std::move(*branch));
      for (std::string_view atom : positive_atoms(group.guard)) emitted_.emplace(atom);
      auto covered = guard_or(covered_, group.guard);
      if (!covered) return std::unexpected(std::move(covered).error());
      covered_ = std::move(*covered);
    }
    return LoweredChain{chain_spec(std::move(children)), next_};
  }

  NodeSpec chain_spec(std::vector<NodeSpec> children) const {
    const bool exclusive = std::any_of(children.begin(), children.end(), [](const NodeSpec& c) {
      return c.label.find(":exclusive:") != std::string::npos;
    });
    const std::string_view extent = complete_ ? "complete" : "open";
    const bool constructor = empty_constructor();
    std::optional<SemanticKey> key;
    if (exclusive && complete_)
      key = chain_effect_key(list_[*default_]->key);
    else if (!exclusive && constructor)
      key = SemanticKey::scoped_owned(kConstructorEffectsNamespace, effects_identity());
    else if (!exclusive)
      key = SemanticKey::scoped_mode2(kChainSequenceNamespace, extent);
    NodeSpec chain = NodeSpec::make(fmt::format("{}{}{}", kernel::tree::labels::kChainPrefix, exclusive ? "exclusive:" : "", extent),
                                    std::nullopt, std::move(key), ChildOrder::Ordered, ChildCardinality::Any,
                                    std::move(children));
    if (constructor)
      chain.signature = effects_identity();
    else if (complete_)
      chain.signature = list_[*default_]->key;
    return chain;
  }

  std::span<const AstStatement> statements_;
  std::size_t index_;
  const ClausewitzTreePolicy& policy_;
  ControlFlowNotes& notes_;
  std::size_t findings_before_;
  bool exhausted_before_;
  AtomTable table_;
  bool complete_ = false;
  std::size_t next_ = 0;
  std::map<std::string, EffectGroup> groups_;
  std::vector<EffectGroup*> list_;
  std::optional<std::size_t> default_;
  Guard covered_;
  std::set<std::string, std::less<>> emitted_;
};

}  // namespace

SemanticKey chain_effect_key(std::string_view group_key) {
  return SemanticKey::scoped_owned(kChainEffectNamespace, std::string(group_key));
}

std::expected<LoweredChain, AstAdapterError> normalize_control_flow(std::span<const AstStatement> statements,
                                                                    std::size_t index,
                                                                    const ClausewitzTreePolicy& policy,
                                                                    ControlFlowNotes& notes) {
  return ChainLowering(statements, index, policy, notes).run();
}

}  // namespace kelm::merge::structured::control_flow
