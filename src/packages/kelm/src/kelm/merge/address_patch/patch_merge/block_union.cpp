/*
 * Turns a group of contributions into one patch by collecting statements. union_block gathers
 * everything that differs by digest, while named_container_union checks and sorts the group and
 * hands the item lists to merge_named_containers. There NamedContainerMerge folds one input after
 * another into a working copy of the base, descending into containers that hold keyed blocks and
 * asking the policy about the rest. scroll_stack folds inserted windows one by one. Item lists
 * travel as spans into the statements that own them, so those must outlive their use. An empty
 * optional means refusal, and a partly merged state is then dropped.
 */
#include "kelm/merge/address_patch/patch_merge/block_union.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/address_patch/patch_merge/block_merge.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/transform/gui/scroll_layers.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

namespace ast = kernel::tree::ast;
using patch::AstValue;
using patch::ClausewitzPatch;
using patch::InsertNode;
using patch::ReplaceBlock;
using ScalarValue = game::eu4::script::parser::ScalarValue;

bool is_keyed_block(const AstStatement& s) { return s.is_assignment() && s.value().is_block(); }

// The scalar `name` child directly inside a block statement.
const AstStatement* name_child(const AstStatement& s) {
  // Reads the items without a check, so the caller must pass a block statement. A `name` deeper
  // down does not name the outer block.
  for (const AstStatement& child : s.value().items())
    if (child.is_assignment() && child.key() == "name" && child.value().is_scalar()) return &child;
  return nullptr;
}

// Loosely equal statements share a bucket: the kind, the key and the loose value hash.
std::size_t loose_statement_hash(const AstStatement& s) {
  // The hash must not separate statements that statement_equal_loose calls equal, or lookups would
  // miss them. Hence one fixed bucket for comments, whatever their text.
  if (s.is_comment()) return 0xC0;
  std::size_t h = std::hash<std::string_view>{}(s.key()) * 31 + static_cast<std::size_t>(s.kind());
  return h ^ (patch::loose_value_hash(s.value()) * 0x100000001b3ULL);
}

// Statements of a list by loose bucket, for equivalence lookups without pairwise scans.
class LooseIndex {
 public:
  // Positions are stored instead of pointers, so the index survives a reallocation of the list.
  // Entries stay right only while the list is appended to and each new statement is passed to
  // `add`.
  explicit LooseIndex(std::span<const AstStatement> statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) add(statements[i], i);
  }
  // Whether `list` (the list this index was built over) holds a statement loosely equal to `s`.
  bool contains(const AstStatement& s, std::span<const AstStatement> list) const {
    const auto [begin, end] = buckets_.equal_range(loose_statement_hash(s));
    for (auto it = begin; it != end; ++it)
      if (patch::statement_equal_loose(list[it->second], s)) return true;
    return false;
  }
  void add(const AstStatement& s, std::size_t index) { buckets_.emplace(loose_statement_hash(s), index); }

 private:
  std::unordered_multimap<std::size_t, std::size_t> buckets_;
};

// Identity checks over the keyed blocks of a list: `need_keyed` also asks for at least one.
bool identities_hold(std::span<const AstStatement> statements, bool need_keyed) {
  std::unordered_map<std::string, const AstStatement*> first;
  bool keyed = false;
  for (const AstStatement& s : statements) {
    if (!is_keyed_block(s)) continue;
    keyed = true;
    // A keyed block has an identity by definition, so the dereference holds. Two `windowType`
    // blocks both named "hud" pass when their contents match and fail when they differ, because
    // one identity must stand for one content before containers can be matched by it.
    const auto [slot, inserted] = first.try_emplace(*block_identity(s), &s);
    if (!inserted && !statements_structurally_equal(*slot->second, s)) return false;
  }
  return keyed || !need_keyed;
}

// A block statement's items, or none when it is no block statement.
std::optional<std::span<const AstStatement>> items_of(const AstStatement& s) {
  if (!is_block_statement(s)) return std::nullopt;
  return s.value().items();
}

// The working state of one level of `merge_named_containers`.
class NamedContainerMerge {
 public:
  NamedContainerMerge(std::span<const AstStatement> base, NamedContainerPolicy policy)
      : working_(base.begin(), base.end()), policy_(policy) {
    // base_ points into the caller's span and not into working_, since working entries get
    // overwritten while three_way still needs the original container. The span must therefore
    // outlive this object.
    for (std::size_t i = 0; i < working_.size(); ++i) {
      if (auto identity = block_identity(working_[i])) {
        identities_[*identity] = i;
        base_[*identity] = &base[i];
      } else {
        loose_.emplace(loose_statement_hash(working_[i]), i);
      }
    }
  }

  // Stops at the first refusal and leaves working_ half merged, so after a false the object must
  // be discarded and not asked for its result.
  bool add(const NamedContainerInput& input) {
    for (const AstStatement& s : input.statements)
      if (!add_statement(input.mod_id, s)) return false;
    return true;
  }

  std::vector<AstStatement> take() { return std::move(working_); }

 private:
  bool add_statement(const std::string& mod_id, const AstStatement& s) {
    const auto identity = block_identity(s);
    // Items and comments cannot be matched by identity, so they are added unless a structurally
    // equal one is already there.
    if (!identity) {
      if (!holds_structurally_equal(s)) append(s);
      return true;
    }
    const auto found = identities_.find(*identity);
    if (found == identities_.end()) {
      identities_[*identity] = append(s);
      return true;
    }
    AstStatement& w = working_[found->second];
    if (statements_structurally_equal(w, s)) return true;
    // A differing scalar replaces the working entry under every policy. With inputs in ascending
    // precedence the highest one decides: 20 from precedence 1, then 30 from precedence 2, leaves
    // 30.
    if (s.value().is_scalar()) {
      w = s;
      return true;
    }
    // The scalar case of `s` is done, but `w` may still be a scalar, because a scalar assignment
    // and a nameless block of the same key share an identity; hence the check before its items are
    // read. They serve as the base of the nested merge, so `w` is replaced only once that has
    // returned. If it refuses, the policy decides about the whole container.
    if (is_keyed_block(w) && nested_identities(w.value().items(), s.value().items())) {
      const NamedContainerInput nested{mod_id, {s.value().items().begin(), s.value().items().end()}};
      if (auto merged = merge_named_containers(w.value().items(), {&nested, 1}, policy_)) {
        w = with_block_items(w, std::move(*merged));
        return true;
      }
    }
    return by_policy(mod_id, *identity, found->second, s);
  }

  // These are the entry conditions of merge_named_containers, so a nested merge started after this
  // check can fail only while adding statements.
  static bool nested_identities(std::span<const AstStatement> w, std::span<const AstStatement> s) {
    return (has_named_block_identities(w) || has_named_block_identities(s)) &&
           named_block_identities_consistent(w) && named_block_identities_consistent(s);
  }

  // Settles a container whose two versions differ and were not merged child by child. SuffixRename
  // grows working_, which can invalidate `w`, so that branch must not touch the reference after
  // append_renamed.
  bool by_policy(const std::string& mod_id, const std::string& identity, std::size_t index, const AstStatement& s) {
    AstStatement& w = working_[index];
    switch (policy_) {
      case NamedContainerPolicy::OverlayWins:
        w = s;
        return true;
      case NamedContainerPolicy::ScrollStack: {
        auto stacked = transform::gui::wrap_in_scroll_layer(w, s);
        if (!stacked) return false;
        w = std::move(*stacked);
        return true;
      }
      case NamedContainerPolicy::SuffixRename:
        append_renamed(mod_id, s);
        return true;
      case NamedContainerPolicy::Conflict:
        return three_way(identity, index, s);
    }
    return false;
  }

  // Keeps both versions by giving the new one another identity. For mod id "my-mod" the suffix is
  // "my_mod": a block named "hud" becomes "hud_my_mod", and a nameless block `panel` gets the key
  // `panel_my_mod` instead.
  void append_renamed(const std::string& mod_id, const AstStatement& s) {
    std::string suffix;
    push_identifier_text(mod_id, suffix);
    AstStatement copy = name_child(s) != nullptr
                            ? with_block_items(s, suffix_name_children(s.value().items(), suffix))
                            : AstStatement::assignment(fmt::format("{}_{}", s.key(), suffix), s.key_span(), s.value(),
                                                       s.span());
    const auto identity = block_identity(copy);
    const std::size_t index = append(copy);
    // Registering the copy lets a later statement with the new identity be matched against it. An
    // identity that is already taken keeps its first holder.
    identities_.try_emplace(*identity, index);
  }

  // Both sides extend the base's container: their union, unless they set one key differently.
  bool three_way(const std::string& identity, std::size_t index, const AstStatement& s) {
    AstStatement& w = working_[index];
    // If one side already holds all of the other's scalar content, the larger side is the result
    // and the base is not consulted. Comments and empty blocks do not count in this test.
    if (block_contains(w, s)) return true;
    if (block_contains(s, w)) {
      w = s;
      return true;
    }
    const auto base = base_.find(identity);
    // From here on a union is only right if both sides purely added to the base. Without a base
    // container holding scalar content there is nothing to measure that against, and a side that
    // changed or dropped a base statement fails the containment checks below.
    if (base == base_.end() || !is_block_statement(*base->second) || !has_scalar_content(*base->second)) return false;
    if (!is_block_statement(w) || !is_block_statement(s)) return false;
    if (!block_contains(w, *base->second) || !block_contains(s, *base->second)) return false;
    // Base statements come first, then the additions of each side. From base {a=1}, {a=1 b=2} and
    // {a=1 c=3} give {a=1 b=2 c=3}; had the second side set b=5, the union would hold b twice with
    // different values and be refused.
    std::vector<AstStatement> unioned;
    push_unique_statements(base->second->value().items(), unioned);
    push_unique_statements(w.value().items(), unioned);
    push_unique_statements(s.value().items(), unioned);
    if (!identities_agree(unioned)) return false;
    w = with_block_items(w, std::move(unioned));
    return true;
  }

  // No two statements with scalar content share an identity with values that differ.
  static bool identities_agree(std::span<const AstStatement> statements) {
    std::unordered_map<std::string, const AstStatement*> first;
    for (const AstStatement& s : statements) {
      // Comments and empty blocks cannot clash. A key repeated with two values does, even when
      // both come from the same side.
      if (!has_scalar_content(s)) continue;
      const auto identity = block_identity(s);
      if (!identity) continue;
      const auto [slot, inserted] = first.try_emplace(*identity, &s);
      if (!inserted && !patch::values_equal(slot->second->value(), s.value(), false)) return false;
    }
    return true;
  }

  bool holds_structurally_equal(const AstStatement& s) const {
    const auto [begin, end] = loose_.equal_range(loose_statement_hash(s));
    for (auto it = begin; it != end; ++it)
      if (statements_structurally_equal(working_[it->second], s)) return true;
    return false;
  }

  // Only items and comments enter loose_; the caller records assignments in identities_.
  // Overwriting happens only through identities_ and the list never shrinks, so positions in
  // loose_ cannot go stale.
  std::size_t append(const AstStatement& s) {
    working_.push_back(s);
    if (!s.is_assignment()) loose_.emplace(loose_statement_hash(s), working_.size() - 1);
    return working_.size() - 1;
  }

  std::vector<AstStatement> working_;
  NamedContainerPolicy policy_;
  std::unordered_map<std::string, std::size_t> identities_;
  std::unordered_map<std::string, const AstStatement*> base_;
  std::unordered_multimap<std::size_t, std::size_t> loose_;  // items and comments of the working list
};

// Contributions in contributor order: by precedence, then mod id.
std::vector<const PatchContribution*> contributor_order(std::span<const PatchContribution> contributions) {
  std::vector<const PatchContribution*> order;
  for (const PatchContribution& c : contributions) order.push_back(&c);
  std::ranges::stable_sort(order, {}, [](const PatchContribution* c) { return std::tie(c->precedence, c->mod_id); });
  return order;
}

}  // namespace

// The zero byte keeps key and name apart, so key "ab" with name "c" differs from key "a" with name
// "bc". A block without a name gets the bare key, the same identity as a scalar assignment of that
// key.
std::optional<std::string> block_identity(const AstStatement& statement) {
  if (!statement.is_assignment()) return std::nullopt;
  std::string identity(statement.key());
  if (!statement.value().is_block()) return identity;
  if (const AstStatement* name = name_child(statement)) {
    identity += '\0';
    identity += ast::scalar_as_text(name->value());
  }
  return identity;
}

bool has_named_block_identities(std::span<const AstStatement> statements) { return identities_hold(statements, true); }

bool named_block_identities_consistent(std::span<const AstStatement> statements) {
  return identities_hold(statements, false);
}

void union_add_statements(std::span<const AstStatement> statements, std::unordered_set<std::string>& seen,
                          std::vector<AstStatement>& out) {
  for (const AstStatement& s : statements)
    if (seen.insert(statement_digest(s)).second) out.push_back(s);
}

void push_unique_statements(std::span<const AstStatement> statements, std::vector<AstStatement>& out) {
  // Built over what `out` already holds and extended with each addition, so repeats within
  // `statements` are dropped as well.
  LooseIndex index(out);
  for (const AstStatement& s : statements) {
    if (index.contains(s, out)) continue;
    out.push_back(s);
    index.add(out.back(), out.size() - 1);
  }
}

// Not symmetric and blind to counts: {x=1 y=2} contains {x=1 x=1}, but not the other way round. A
// block without scalar content is contained in every block.
bool block_contains(const AstStatement& a, const AstStatement& b) {
  const auto a_items = items_of(a);
  const auto b_items = items_of(b);
  if (!a_items || !b_items) return patch::statement_equal_loose(a, b);
  const LooseIndex index(*a_items);
  return std::ranges::all_of(*b_items, [&](const AstStatement& s) {
    return !has_scalar_content(s) || index.contains(s, *a_items);
  });
}

// Appends to `out` without clearing it and works byte by byte, so a character encoded in two bytes
// becomes two underscores.
void push_identifier_text(std::string_view text, std::string& out) {
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += alnum ? c : '_';
  }
}

std::vector<AstStatement> suffix_name_children(std::span<const AstStatement> statements, std::string_view suffix) {
  std::vector<AstStatement> out;
  out.reserve(statements.size());
  for (const AstStatement& s : statements) {
    if (!s.is_assignment() || s.key() != "name" || !s.value().is_scalar()) {
      out.push_back(s);
      continue;
    }
    const std::string text = fmt::format("{}_{}", ast::scalar_as_text(s.value()), suffix);
    // A name that was not a string, even a number, becomes an identifier, since the suffixed text
    // is no longer a number.
    const ScalarValue scalar = s.value().scalar().is_string() ? ScalarValue::string(text) : ScalarValue::identifier(text);
    out.push_back(AstStatement::assignment(s.key(), s.key_span(), AstValue::scalar(scalar, s.value().span()), s.span()));
  }
  return out;
}

std::optional<ClausewitzPatch> union_block(std::span<const PatchContribution> contributions) {
  if (contributions.size() < 2) return std::nullopt;
  const ReplaceBlock* base = nullptr;
  std::uint64_t smallest = 0;
  for (const PatchContribution& c : contributions) {
    const auto* replace = std::get_if<ReplaceBlock>(&c.patch);
    if (replace == nullptr) return std::nullopt;
    // The base is the old block of the lowest precedence; on a tie the earlier contribution keeps
    // the role.
    if (base == nullptr || c.precedence < smallest) base = replace, smallest = c.precedence;
  }
  const auto base_items = items_of(base->old_statement);
  if (!base_items) return std::nullopt;
  std::unordered_set<std::string> seen;
  std::vector<AstStatement> out;
  // Base statements go in first, so they lead the result and a mod's removal has no effect. Base
  // {a=1} with new blocks {b=2} and {a=2} gives {a=1 b=2 a=2}: differing values of one key all
  // stay.
  union_add_statements(*base_items, seen, out);
  const ReplaceBlock* result = nullptr;
  for (const PatchContribution* c : contributor_order(contributions)) {
    const auto& replace = std::get<ReplaceBlock>(c->patch);
    const auto items = items_of(replace.new_statement);
    if (!items) return std::nullopt;
    union_add_statements(*items, seen, out);
    result = &replace;
  }
  // `result` is now the last contribution in contributor order, whose new statement lends its key
  // and spans to the union.
  return ReplaceBlock{result->path, result->key, result->old_statement,
                      with_block_items(result->new_statement, std::move(out))};
}

std::optional<ClausewitzPatch> named_container_union(std::span<const PatchContribution> contributions,
                                                     const MergePolicies& policies) {
  if (contributions.size() < 2) return std::nullopt;
  const auto* first = std::get_if<ReplaceBlock>(&contributions.front().patch);
  if (first == nullptr) return std::nullopt;
  // The fold starts from a single base list, so contributions that replaced different old blocks
  // cannot be merged here.
  for (const PatchContribution& c : contributions) {
    const auto* replace = std::get_if<ReplaceBlock>(&c.patch);
    if (replace == nullptr || !statements_structurally_equal(replace->old_statement, first->old_statement))
      return std::nullopt;
  }
  const auto base = items_of(first->old_statement);
  if (!base || !has_named_block_identities(*base)) return std::nullopt;

  std::vector<const PatchContribution*> order;
  for (const PatchContribution& c : contributions) order.push_back(&c);
  // Ascending precedence makes later inputs the stronger ones in the fold. Equal precedences keep
  // the order given.
  std::ranges::stable_sort(order, {}, [](const PatchContribution* c) { return c->precedence; });
  std::vector<NamedContainerInput> inputs;
  for (const PatchContribution* c : order) {
    const auto items = items_of(std::get<ReplaceBlock>(c->patch).new_statement);
    NamedContainerInput input{c->mod_id, items ? std::vector<AstStatement>(items->begin(), items->end())
                                               : std::vector<AstStatement>{}};
    // A new value that is no block was turned into an empty list above, so it is refused here
    // together with blocks that hold no keyed block.
    if (!has_named_block_identities(input.statements)) return std::nullopt;
    inputs.push_back(std::move(input));
  }
  auto merged = merge_named_containers(*base, inputs, policies.named_container);
  if (!merged) return std::nullopt;
  return ReplaceBlock{first->path, first->key, first->old_statement,
                      with_block_items(first->old_statement, std::move(*merged))};
}

// Folds in the order given, without sorting by precedence. A single insert comes back with its
// window unchanged.
std::optional<ClausewitzPatch> scroll_stack(std::span<const PatchContribution> contributions) {
  if (contributions.empty()) return std::nullopt;
  const auto* first = std::get_if<InsertNode>(&contributions.front().patch);
  if (first == nullptr) return std::nullopt;
  AstStatement window = first->statement;
  for (const PatchContribution& c : contributions.subspan(1)) {
    const auto* insert = std::get_if<InsertNode>(&c.patch);
    if (insert == nullptr) return std::nullopt;
    auto stacked = transform::gui::wrap_in_scroll_layer(window, insert->statement);
    if (!stacked) return std::nullopt;
    window = std::move(*stacked);
  }
  return InsertNode{first->path, first->key, std::move(window)};
}

std::optional<std::vector<AstStatement>> merge_named_containers(std::span<const AstStatement> base,
                                                                std::span<const NamedContainerInput> inputs,
                                                                NamedContainerPolicy policy) {
  // One side with keyed blocks is enough, so a mod may bring the first containers into a base
  // without any. Every list must still be consistent, or an identity would not pick out one
  // container.
  const bool named = has_named_block_identities(base) ||
                     std::ranges::any_of(inputs, [](const auto& in) { return has_named_block_identities(in.statements); });
  if (!named || !named_block_identities_consistent(base) ||
      !std::ranges::all_of(inputs, [](const auto& in) { return named_block_identities_consistent(in.statements); }))
    return std::nullopt;
  NamedContainerMerge merge(base, policy);
  for (const NamedContainerInput& input : inputs)
    if (!merge.add(input)) return std::nullopt;
  return merge.take();
}

}  // namespace kelm::merge::address_patch::patch_merge
