/*
 * Decides what happens when one or more mods patch the same address. `resolve_address_group`
 * settles single and equal patches at once, sends mixed kinds to `resolve_mixed_kinds` and the
 * rest to the function for their shared kind. These try the merge policies in a fixed order and
 * end in a conflict when none applies. The result is a plain patch, a patch recorded with the
 * policy and mods behind it, or a conflict, and `stats` is updated along the way.
 */
#include "kelm/merge/address_patch/patch_merge/resolve.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "kelm/game/eu4/content/numeric_reduction.h"
#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/address_patch/patch/patch_equality.h"
#include "kelm/merge/address_patch/patch_merge/block_merge.h"
#include "kelm/merge/address_patch/patch_merge/block_union.h"
#include "kelm/merge/address_patch/patch_merge/boolean_or.h"
#include "kelm/merge/address_patch/patch_merge/rename.h"
#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/util/assert.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

namespace ast = kernel::tree::ast;
using game::eu4::content::DivergentBlockPolicy;
using game::eu4::content::ScalarMergePolicy;
using patch::AstValue;
using patch::ClausewitzPatch;
using patch::InsertNode;
using patch::PatchAddress;
using patch::SetValue;

constexpr std::string_view kDivergentBlocks = "multiple mods replace the same block with different content";

// The first rule with this key wins, and the address path plays no part, so a rule holds for the
// key at any depth. Without a match the general policy applies.
DivergentBlockPolicy block_policy(const PatchAddress& address, const MergePolicies& policies) {
  for (const auto& [key, policy] : policies.divergent_block_rules)
    if (key == address.key) return policy;
  return policies.divergent_block;
}

std::vector<std::string> mod_ids(const std::vector<PatchContribution>& contributions) {
  std::vector<std::string> ids;
  for (const PatchContribution& c : contributions) ids.push_back(c.mod_id);
  return ids;
}

resolution::Conflict conflict(const PatchAddress& address, const std::vector<PatchContribution>& contributions,
                              std::string message) {
  return {address.path, address.key, contributions, std::move(message)};
}

// Records the ids of all contributors, not just of the mod whose patch was chosen.
resolution::PolicyPatch policy_patch(std::string_view policy, const std::vector<PatchContribution>& contributions,
                                     ClausewitzPatch patch) {
  return {std::string(policy), mod_ids(contributions), std::move(patch)};
}

// Compares only adjacent pairs, which proves that all are equal as long as `equal` is transitive.
// An empty or single-element list counts as equal.
template <typename Equal>
bool all_neighbours(const std::vector<PatchContribution>& contributions, Equal equal) {
  return std::ranges::adjacent_find(contributions, [&](const PatchContribution& a, const PatchContribution& b) {
           return !equal(a.patch, b.patch);
         }) == contributions.end();
}

// The whole text must parse: "1.5" passes, "1.5x" stops early and fails, and "+1" fails because
// `from_chars` accepts no leading plus sign.
bool is_numeric(const AstValue& value) {
  if (value.is_block() || !value.scalar().is_number()) return false;
  const std::string_view text = value.scalar().text();
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  return error == std::errc() && end == text.data() + text.size();
}

bool all_numeric(const std::vector<const AstValue*>& values) {
  return std::ranges::all_of(values, [](const AstValue* v) { return is_numeric(*v); });
}

// An empty name marks a policy that does not calculate, and `is_reducer` relies on that. A new
// reducing policy needs a case here, or it is treated as no reducer at all.
std::string_view scalar_policy_name(ScalarMergePolicy policy) {
  switch (policy) {
    case ScalarMergePolicy::Sum: return "Sum";
    case ScalarMergePolicy::Avg: return "Avg";
    case ScalarMergePolicy::Max: return "Max";
    case ScalarMergePolicy::Min: return "Min";
    default: return "";
  }
}

bool is_reducer(ScalarMergePolicy policy) { return !scalar_policy_name(policy).empty(); }

bool is_coordinate(std::string_view key) { return key == "x" || key == "y"; }
// Includes the coordinates, so under `GuiWidget` x and y follow the same first-writer rule as the
// two size keys.
bool is_gui_layout(std::string_view key) { return is_coordinate(key) || key == "maxWidth" || key == "maxHeight"; }

// A block has no scalar text, so a placeholder stands for it in messages.
std::string value_text(const AstValue& value) {
  return value.is_block() ? std::string("<block>") : std::string(ast::scalar_as_text(value));
}

std::string statement_description(const AstStatement& s) {
  if (s.is_comment()) return "<comment>";
  if (s.is_assignment()) return fmt::format("{} = {}", s.key(), value_text(s.value()));
  return value_text(s.value());
}

// The writer policies shared by diverging value changes and diverging scalar insertions: the
// chosen patch, or none when the policy's key and value conditions do not hold.
std::optional<resolution::PolicyPatch> writer_policy(const PatchAddress& address,
                                                     const std::vector<PatchContribution>& contributions,
                                                     const std::vector<const AstValue*>& values,
                                                     ScalarMergePolicy policy) {
  // None means only that this policy has no answer; the caller goes on to its next step or reports
  // the conflict, and counts the outcome itself.
  switch (policy) {
    case ScalarMergePolicy::LastWriter:
      return last_writer_patch(contributions, "LastWriter");
    case ScalarMergePolicy::CoordinateFirstWriter:
      // Both conditions must hold: for x with the values 10 and 20 the first writer's patch is
      // taken, while one value that is not a number leaves the case open.
      if (is_coordinate(address.key) && all_numeric(values))
        return first_writer_patch(contributions, "CoordinateFirstWriter");
      return std::nullopt;
    case ScalarMergePolicy::GuiWidget:
      // The recorded names tell apart the two ways `GuiWidget` can decide: the first writer for
      // layout numbers, the last for `spriteType`, whose values are not checked.
      if (is_gui_layout(address.key) && all_numeric(values))
        return first_writer_patch(contributions, "GuiLayoutFirstWriter");
      if (address.key == "spriteType") return last_writer_patch(contributions, "GuiReferenceLastWriter");
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Some new block is empty and another is not: an emptied block would otherwise drop out of every
// block strategy and the other mod's version would win unrecorded.
bool empties_against_content(const std::vector<PatchContribution>& contributions) {
  // A block holding only comments counts as empty, and `all_of` is true for one without items. The
  // conditional picks which of the two flags to set; statements that are not blocks set neither.
  bool empty = false;
  bool filled = false;
  for (const PatchContribution& c : contributions) {
    const AstStatement& s = std::get<patch::ReplaceBlock>(c.patch).new_statement;
    if (!is_block_statement(s)) continue;
    (std::ranges::all_of(s.value().items(), &AstStatement::is_comment) ? empty : filled) = true;
  }
  return empty && filled;
}

// Guards the `std::get` calls in the resolvers, which throw on another kind.
template <typename Kind>
bool all_of_kind(const std::vector<PatchContribution>& contributions) {
  return std::ranges::all_of(contributions,
                             [](const PatchContribution& c) { return std::holds_alternative<Kind>(c.patch); });
}

// Takes the contributions by value because removals may be erased from the list before the rest is
// resolved.
AddressResolution resolve_mixed_kinds(const PatchAddress& address, std::vector<PatchContribution> contributions,
                                      const MergePolicies& policies, SiblingMergeStats& stats) {
  std::set<std::string_view> kinds;
  for (const PatchContribution& c : contributions) kinds.insert(patch::patch_kind_name(c.patch));
  const std::set<std::string_view> remove_replace{"RemoveNode", "ReplaceBlock"};
  // The kinds must be exactly these two; a third one at the address rules out the recursive merge.
  // If the merge gives no result, the edit-over-remove rule below still gets its turn.
  if (kinds == remove_replace && block_policy(address, policies) == DivergentBlockPolicy::Recurse)
    if (auto merged = recursive_remove_replace_merge(address, contributions, policies, stats)) return *merged;

  // Applies when removals meet a single kind of edit, either replaced blocks or changed values.
  // With three kinds, or with another partner, the address goes on to the conflict.
  if (kinds.contains("RemoveNode") && policies.edit_wins_over_remove && kinds.size() == 2 &&
      (kinds.contains("ReplaceBlock") || kinds.contains("SetValue"))) {
    ++stats.edit_over_remove;
    // At least one contribution remains, since `kinds` also holds the edit's kind. One removal and
    // one edit leave that edit as a plain patch; one removal and two edits leave two for the
    // resolver of their kind.
    std::erase_if(contributions,
                  [](const PatchContribution& c) { return std::holds_alternative<patch::RemoveNode>(c.patch); });
    if (contributions.size() == 1) return resolution::Patch{std::move(contributions.front().patch)};
    if (kinds.contains("SetValue")) return resolve_set_value(address, contributions, policies, stats);
    return resolve_replace_block(address, contributions, policies, stats);
  }

  // One name per contribution, in order and with repeats, so the message shows which kind each
  // position brought.
  std::vector<std::string_view> names;
  for (const PatchContribution& c : contributions) names.push_back(patch::patch_kind_name(c.patch));
  ++stats.conflicts;
  return conflict(address, contributions, fmt::format("mixed patch kinds at same address: {}", fmt::join(names, ", ")));
}

}  // namespace

// Needs at least one contribution. The largest precedence wins and mod ids break ties: positions 1
// and 2 give 2, while "a" and "b" at the same position give "b". With `>=` the later of two
// contributions equal in both is taken.
resolution::PolicyPatch last_writer_patch(const std::vector<PatchContribution>& contributions,
                                          std::string_view policy) {
  const PatchContribution* winner = &contributions.front();
  for (const PatchContribution& c : contributions)
    if (std::tie(c.precedence, c.mod_id) >= std::tie(winner->precedence, winner->mod_id)) winner = &c;
  return policy_patch(policy, contributions, winner->patch);
}

// The mirror of `last_writer_patch`: the smallest precedence wins, then the smallest mod id. The
// strict `<` keeps the earlier of two contributions equal in both. The list must not be empty.
resolution::PolicyPatch first_writer_patch(const std::vector<PatchContribution>& contributions,
                                           std::string_view policy) {
  const PatchContribution* winner = &contributions.front();
  for (const PatchContribution& c : contributions)
    if (std::tie(c.precedence, c.mod_id) < std::tie(winner->precedence, winner->mod_id)) winner = &c;
  return policy_patch(policy, contributions, winner->patch);
}

// Only for lists of `SetValue` patches, as `std::get` throws on another kind. It does not touch
// the statistics, so the caller counts the conflict.
resolution::Conflict divergent_scalar_conflict(const PatchAddress& address,
                                               const std::vector<PatchContribution>& contributions) {
  std::vector<std::string> entries;
  for (const PatchContribution& c : contributions)
    entries.push_back(fmt::format("`{}` from `{}`", value_text(std::get<SetValue>(c.patch).new_value), c.mod_id));
  return conflict(address, contributions,
                  fmt::format("sibling mods set the same scalar to divergent values: {}", fmt::join(entries, ", ")));
}

// Returns nothing when the list is empty, a value or the given base is not a number, or the
// reduction itself fails. A null `base` means there is no earlier value, as with insertions; a
// base that is present but not numeric is a failure and is not treated as absent.
std::optional<AstValue> reduce_scalar_values(const std::vector<const AstValue*>& values, const AstValue* base,
                                             ScalarMergePolicy reducer) {
  if (values.empty()) return std::nullopt;
  const auto number_text = [](const AstValue& v) -> std::optional<std::string_view> {
    if (v.is_block() || !v.scalar().is_number()) return std::nullopt;
    return v.scalar().text();
  };
  std::vector<std::string> texts;
  for (const AstValue* v : values) {
    const auto text = number_text(*v);
    if (!text) return std::nullopt;
    texts.emplace_back(*text);
  }
  std::optional<std::string_view> base_text;
  if (base != nullptr) {
    base_text = number_text(*base);
    if (!base_text) return std::nullopt;
  }
  auto reduced = game::eu4::content::reduce_numeric_changes(reducer, base_text, texts);
  if (!reduced) return std::nullopt;
  // The combined number has no source text of its own, so it borrows the span of the first value.
  return AstValue::scalar(game::eu4::script::parser::ScalarValue::number(*reduced), values.front()->span());
}

// A reducing policy decides alone, ahead of the writer policies. If it cannot combine the values
// the result is a conflict that names the policy, with no fallback to one mod's value.
AddressResolution resolve_set_value(const PatchAddress& address, const std::vector<PatchContribution>& contributions,
                                    const MergePolicies& policies, SiblingMergeStats& stats) {
  KELM_ASSERT(all_of_kind<SetValue>(contributions), "only value changes reach the value resolution");
  // The pointers refer into `contributions`, which must stay unchanged while they are in use.
  std::vector<const AstValue*> values;
  for (const PatchContribution& c : contributions) values.push_back(&std::get<SetValue>(c.patch).new_value);

  if (is_reducer(policies.scalar)) {
    const std::string_view name = scalar_policy_name(policies.scalar);
    // Every change at one address starts from the same base value.
    const AstValue& base = std::get<SetValue>(contributions.front().patch).old_value;
    auto reduced = reduce_scalar_values(values, &base, policies.scalar);
    if (!reduced) {
      ++stats.conflicts;
      return conflict(address, contributions,
                      fmt::format("numeric merge policy {} cannot combine the values: not all are numbers, or "
                                  "their changes would take the value to zero or past it",
                                  name));
    }
    // Starts from a copy of the first patch, so the path, key and old value carry over and only
    // the new value differs.
    SetValue first = std::get<SetValue>(contributions.front().patch);
    first.new_value = std::move(*reduced);
    ++stats.policy_resolved;
    return policy_patch(name, contributions, std::move(first));
  }
  if (auto chosen = writer_policy(address, contributions, values, policies.scalar)) {
    ++stats.policy_resolved;
    return *std::move(chosen);
  }
  ++stats.conflicts;
  return divergent_scalar_conflict(address, contributions);
}

// Goes from the narrowest answer to the widest: equal statements, stacked containers, scalar
// policies, block policies, then a conflict. A step that finds no answer passes the contributions
// on unchanged.
AddressResolution resolve_insert_node(const PatchAddress& address, const std::vector<PatchContribution>& contributions,
                                      const MergePolicies& policies, SiblingMergeStats& stats) {
  KELM_ASSERT(all_of_kind<InsertNode>(contributions), "only insertions reach the insertion resolution");
  auto statement = [](const PatchContribution& c) -> const AstStatement& {
    return std::get<InsertNode>(c.patch).statement;
  };
  // Only the statements are compared, so insertions that `patches_equal` tells apart can still
  // count as identical here.
  if (all_neighbours(contributions, [](const ClausewitzPatch& a, const ClausewitzPatch& b) {
        return patch::statement_equal_loose(std::get<InsertNode>(a).statement, std::get<InsertNode>(b).statement);
      })) {
    ++stats.identical;
    return resolution::Patch{contributions.front().patch};
  }
  if (policies.named_container == game::eu4::content::NamedContainerPolicy::ScrollStack)
    if (auto stacked = scroll_stack(contributions)) {
      ++stats.policy_resolved;
      return policy_patch("scroll_stack", contributions, std::move(*stacked));
    }

  // One block, bare item or comment among the insertions is enough to skip all scalar policies.
  const bool scalar_assignments = std::ranges::all_of(contributions, [&](const PatchContribution& c) {
    return statement(c).is_assignment() && statement(c).value().is_scalar();
  });
  if (scalar_assignments) {
    std::vector<const AstValue*> values;
    for (const PatchContribution& c : contributions) values.push_back(&statement(c).value());
    if (auto chosen = writer_policy(address, contributions, values, policies.scalar)) {
      ++stats.policy_resolved;
      return *std::move(chosen);
    }
    // There is no base value for a key that did not exist before, hence the null. Unlike in
    // `resolve_set_value`, a failed reduction is not a conflict yet; control falls through to the
    // block policies.
    if (is_reducer(policies.scalar))
      if (auto reduced = reduce_scalar_values(values, nullptr, policies.scalar)) {
        const auto& first = std::get<InsertNode>(contributions.front().patch);
        const AstStatement& assignment = first.statement;
        // Rebuilt from the first insertion, so its path, key and source spans stay and only the
        // value is new.
        InsertNode insert{first.path, first.key,
                          AstStatement::assignment(assignment.key(), assignment.key_span(), std::move(*reduced),
                                                   assignment.span())};
        ++stats.policy_resolved;
        return policy_patch(scalar_policy_name(policies.scalar), contributions, std::move(insert));
      }
  }

  const DivergentBlockPolicy block = block_policy(address, policies);
  if (block == DivergentBlockPolicy::BooleanOr)
    if (auto merged = boolean_or(address, contributions)) {
      ++stats.policy_resolved;
      return policy_patch("boolean_or", contributions, std::move(*merged));
    }
  // The recursive merge receives `stats` itself, so its outcome is returned without being counted
  // here.
  if (block == DivergentBlockPolicy::Recurse)
    if (auto merged = recursive_insert_merge(address, contributions, policies, stats)) return *std::move(merged);

  std::vector<std::string> entries;
  for (const PatchContribution& c : contributions)
    entries.push_back(fmt::format("`{}` from `{}`", statement_description(statement(c)), c.mod_id));
  ++stats.conflicts;
  return conflict(address, contributions,
                  fmt::format("sibling mods inserted divergent statements at the same key: {}", fmt::join(entries, ", ")));
}

// Tries equality, then the check for emptied blocks, then the strategy chosen for the key, then
// the union of named containers, and reports a conflict if all of them fail. The order is part of
// the result, since the first success is returned.
AddressResolution resolve_replace_block(const PatchAddress& address,
                                        const std::vector<PatchContribution>& contributions,
                                        const MergePolicies& policies, SiblingMergeStats& stats) {
  KELM_ASSERT(all_of_kind<patch::ReplaceBlock>(contributions), "only replacements reach the block resolution");
  // `resolve_address_group` has already settled lists that were equal from the start. Coming from
  // there, this case arises once `resolve_mixed_kinds` has dropped the removals and the remaining
  // replacements agree. It is recorded as a policy result, not as `identical`.
  if (all_neighbours(contributions, patch::patches_equal)) {
    ++stats.policy_resolved;
    return policy_patch("semantic_equivalence", contributions, contributions.front().patch);
  }
  // Has to come before the strategies: one mod emptying a block that another fills is a real
  // disagreement, and a merge would hide it.
  if (empties_against_content(contributions)) {
    ++stats.conflicts;
    return conflict(address, contributions, std::string(kDivergentBlocks));
  }

  std::optional<ClausewitzPatch> merged;
  std::string_view strategy;
  switch (block_policy(address, policies)) {
    case DivergentBlockPolicy::BooleanOr:
      // The strategy name is set even if the merge gives nothing; the fallback below then replaces
      // both.
      merged = boolean_or(address, contributions), strategy = "boolean_or";
      break;
    case DivergentBlockPolicy::Union:
      merged = union_block(contributions), strategy = "union_block";
      break;
    case DivergentBlockPolicy::Recurse:
      // A recursive outcome is complete and may be of any resolution type, so it is returned as it
      // is and counted by the merge, not here. Without one, the switch ends with `merged` still
      // empty.
      if (auto outcome = recursive_block_merge(address, contributions, policies, stats)) return *std::move(outcome);
      break;
    case DivergentBlockPolicy::LastWriter:
      // No patch is picked here: `LastWriter` goes straight to the named container union and, if
      // that fails, to the conflict.
      break;
  }
  // The common fallback for each policy above that produced nothing.
  if (!merged) merged = named_container_union(contributions, policies), strategy = "named_container_union";
  if (merged) {
    ++stats.policy_resolved;
    return policy_patch(strategy, contributions, std::move(*merged));
  }
  ++stats.conflicts;
  return conflict(address, contributions, std::string(kDivergentBlocks));
}

// The entry point for one address. The cheap cases come first, so the resolvers it calls see at
// least two contributions that are not all equal. The list must not be empty, because the first
// element is read without a further check.
AddressResolution resolve_address_group(PatchAddress address, std::vector<PatchContribution> contributions,
                                        const MergePolicies& policies, SiblingMergeStats& stats) {
  KELM_ASSERT(!contributions.empty(), "an address group has at least one contribution");
  if (contributions.size() == 1) {
    ++stats.single_writer;
    return resolution::Patch{std::move(contributions.front().patch)};
  }
  if (all_neighbours(contributions, patch::patches_equal)) {
    ++stats.identical;
    return resolution::Patch{std::move(contributions.front().patch)};
  }
  // The variant's index identifies the patch kind, so equal indices mean that the resolvers may
  // use `std::get` on each element.
  const std::size_t kind = contributions.front().patch.index();
  if (!std::ranges::all_of(contributions, [&](const auto& c) { return c.patch.index() == kind; }))
    return resolve_mixed_kinds(address, std::move(contributions), policies, stats);

  // The visit serves only to pick the resolver from the first patch's type; the indices were
  // compared above, so that type holds for the whole list. The list is passed by reference and not
  // moved, because `first` refers into it.
  return std::visit(
      [&](const auto& first) -> AddressResolution {
        using T = std::decay_t<decltype(first)>;
        if constexpr (std::is_same_v<T, patch::Rename>)
          return check_conflicting_renames(address, contributions, stats);
        else if constexpr (std::is_same_v<T, SetValue>)
          return resolve_set_value(address, contributions, policies, stats);
        else if constexpr (std::is_same_v<T, InsertNode>)
          return resolve_insert_node(address, contributions, policies, stats);
        else if constexpr (std::is_same_v<T, patch::ReplaceBlock>)
          return resolve_replace_block(address, contributions, policies, stats);
        else {
          // The address already names the target and its occurrence: the first writer's stands.
          ++stats.identical;
          return resolution::Patch{contributions.front().patch};
        }
      },
      contributions.front().patch);
}

}  // namespace kelm::merge::address_patch::patch_merge
