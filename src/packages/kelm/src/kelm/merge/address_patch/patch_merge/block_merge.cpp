/*
 * Merges blocks that several mods changed at one address by merging their contents. Each
 * contribution becomes a record, the items of each record are diffed against the base block, and
 * `merge_sibling_patches` settles the resulting patch lists. The surviving patches are sorted,
 * applied to the base items and wrapped in a statement again. The three public merges share this
 * path and differ by `Shape`. An empty optional means that the merge does not apply, while an
 * unresolved nested conflict makes the whole address a conflict.
 */
#include "kelm/merge/address_patch/patch_merge/block_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "kelm/merge/address_patch/patch/patch_compute.h"
#include "kelm/merge/address_patch/patch/target_position.h"
#include "kelm/merge/address_patch/patch_apply.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using patch::ClausewitzPatch;
using patch::InsertNode;
using patch::PatchAddress;
using patch::RemoveNode;
using patch::ReplaceBlock;

// Selects the patch kinds a merge accepts: `Replace` takes block replacements, `Insert` takes node
// insertions, and `RemoveReplace` takes removals and replacements with at least one of each.
enum class Shape { Replace, Insert, RemoveReplace };

// One contribution seen as a base-side and a new statement.
struct BlockContributorRecord {
  std::string mod_id;
  // The pointers reach into the contribution's patch, so a record must not outlive the
  // contributions it was made from.
  const patch::PatchPath* path = nullptr;
  const std::string* key = nullptr;
  const AstStatement* base = nullptr;       // old or removed statement; none for an insertion
  const AstStatement* statement = nullptr;  // new or inserted statement; none for a removal
  std::uint64_t precedence = 0;
};

std::optional<BlockContributorRecord> record_of(const PatchContribution& c, Shape shape) {
  BlockContributorRecord r{c.mod_id, nullptr, nullptr, nullptr, nullptr, c.precedence};
  if (const auto* replace = std::get_if<ReplaceBlock>(&c.patch); replace && shape != Shape::Insert) {
    r.path = &replace->path, r.key = &replace->key, r.base = &replace->old_statement;
    r.statement = &replace->new_statement;
    return r;
  }
  if (const auto* insert = std::get_if<InsertNode>(&c.patch); insert && shape == Shape::Insert) {
    r.path = &insert->path, r.key = &insert->key, r.statement = &insert->statement;
    return r;
  }
  if (const auto* remove = std::get_if<RemoveNode>(&c.patch); remove && shape == Shape::RemoveReplace) {
    r.path = &remove->path, r.key = &remove->key, r.base = &remove->removed;
    return r;
  }
  return std::nullopt;
}

// The records in contributor order, or none when a contribution has the wrong kind.
std::optional<std::vector<BlockContributorRecord>> contributor_sequence(std::span<const PatchContribution> contributions,
                                                                        Shape shape) {
  std::vector<BlockContributorRecord> records;
  for (const PatchContribution& c : contributions) {
    auto record = record_of(c, shape);
    if (!record) return std::nullopt;
    records.push_back(*record);
  }
  if (shape == Shape::RemoveReplace) {
    // A record without a new statement is a removal. Three removals or three replacements are
    // turned down here; two removals and one replacement pass.
    const auto removals = std::ranges::count_if(records, [](const auto& r) { return r.statement == nullptr; });
    if (removals == 0 || removals == static_cast<std::ptrdiff_t>(records.size())) return std::nullopt;
  }
  // Lowest precedence first, with the mod id breaking ties, so arrival order matters only when
  // both are equal. The patch sets and the contributor list follow this order.
  std::ranges::stable_sort(records, {}, [](const BlockContributorRecord& r) {
    return std::tie(r.precedence, r.mod_id);
  });
  return records;
}

std::span<const AstStatement> block_items(const AstStatement& statement) { return statement.value().items(); }

// What a replacement in a remove/replace merge may change: the block's first level only.
bool first_level_only(const ClausewitzPatch& p) {
  const bool kind_ok = std::holds_alternative<RemoveNode>(p) || std::holds_alternative<InsertNode>(p) ||
                       std::holds_alternative<patch::AppendListItem>(p) ||
                       std::holds_alternative<patch::RemoveListItem>(p) ||
                       std::holds_alternative<patch::AppendBlockItem>(p) ||
                       std::holds_alternative<patch::RemoveBlockItem>(p);
  // An empty path means the block's own level. A patch with the path `{"a"}` reaches into a nested
  // block and is refused, as is a `ReplaceBlock` at any level.
  return kind_ok && patch::patch_path(p).empty();
}

// The nested patch list of one record, in target-position order; none when the merge does not
// apply.
std::optional<SiblingPatchSet> nested_patches(const BlockContributorRecord& r, std::span<const AstStatement> base,
                                              Shape shape, const MergePolicies& policies) {
  // A removal has no new statement, so `items` stays empty and the diff below compares the base
  // with nothing.
  std::span<const AstStatement> items;
  if (r.statement != nullptr) {
    if (!is_block_statement(*r.statement)) return std::nullopt;
    items = block_items(*r.statement);
  }
  SiblingPatchSet set{r.mod_id, r.precedence, {}};
  // An emptied block (comments and empty blocks at most) changes nothing in the first two merges.
  const bool emptied = std::ranges::none_of(items, has_scalar_content);
  // Remove/replace must not leave here, since a removal also has no items and would then
  // contribute no patches at all.
  if (shape != Shape::RemoveReplace && emptied) return set;
  set.patches = patch::diff_block_items(base, items, policies.nested_merge_key_source);
  // One replacement that changes something deeper stops the whole merge; removals are exempt from
  // the check.
  if (shape == Shape::RemoveReplace && r.statement != nullptr && !std::ranges::all_of(set.patches, first_level_only))
    return std::nullopt;
  // `first_appearance_index` later records each patch's index in its set, so the order has to be
  // settled here.
  patch::order_patches_by_target_position(set.patches, base, items);
  return set;
}

struct ShapeTexts {
  std::string_view policy;
  std::string_view block_word;
};
ShapeTexts texts_of(Shape shape) {
  switch (shape) {
    case Shape::Replace: return {"recursive_block_merge", "replaced"};
    case Shape::Insert: return {"recursive_insert_merge", "inserted"};
    case Shape::RemoveReplace: return {"recursive_remove_replace_merge", "removed/replaced"};
  }
  return {};
}

// The last record with the largest precedence (of the replacements, for remove/replace).
const BlockContributorRecord& result_record(const std::vector<BlockContributorRecord>& records, Shape shape) {
  const BlockContributorRecord* result = nullptr;
  for (const BlockContributorRecord& r : records) {
    if (shape == Shape::RemoveReplace && r.statement == nullptr) continue;
    // `>=` lets a later record win a tie: precedences 1, 2, 2 give the third. `result` can't stay
    // null, because `block_merge` requires two contributions and `contributor_sequence` at least
    // one replacement in a remove/replace set.
    if (result == nullptr || r.precedence >= result->precedence) result = &r;
  }
  return *result;
}

// Each return of an empty optional comes before `stats` is first changed, so a merge that does not
// apply leaves the counters alone.
std::optional<AddressResolution> block_merge(Shape shape, const PatchAddress& address,
                                             std::span<const PatchContribution> contributions,
                                             const MergePolicies& policies, SiblingMergeStats& stats) {
  if (contributions.size() < 2) return std::nullopt;
  const auto records = contributor_sequence(contributions, shape);
  if (!records) return std::nullopt;

  std::span<const AstStatement> base;
  // The first record's old statement serves as the base for the whole set. It is null for
  // insertions, whose base stays an empty span.
  const AstStatement* base_statement = records->front().base;
  if (shape != Shape::Insert) {
    if (!is_block_statement(*base_statement)) return std::nullopt;
    base = block_items(*base_statement);
  }
  std::vector<SiblingPatchSet> sets;
  for (const BlockContributorRecord& r : *records) {
    auto set = nested_patches(r, base, shape, policies);
    if (!set) return std::nullopt;
    sets.push_back(std::move(*set));
  }
  // Has to run before `sets` is moved into the merge on the next line.
  const FirstWriterTable first_appearance = first_appearance_index(sets, policies);
  auto nested = merge_sibling_patches(std::move(sets), policies);
  if (!nested) return std::nullopt;
  SiblingMergeStats::add(stats, nested->stats);

  const ShapeTexts texts = texts_of(shape);
  // One open sub-conflict is enough to hand back the whole address with its original
  // contributions; nested patches already settled are dropped. The nested counters added above
  // remain.
  if (!nested->unresolved.empty()) {
    std::vector<std::string> entries;
    for (const resolution::Conflict& c : nested->unresolved) entries.push_back(fmt::format("{}: {}", c.key, c.message));
    ++stats.conflicts;
    return resolution::Conflict{
        address.path, address.key, {contributions.begin(), contributions.end()},
        fmt::format("deep merge of {} block has {} unresolved sub-conflict(s): {}", texts.block_word,
                    nested->unresolved.size(), fmt::join(entries, "; "))};
  }

  std::vector<ClausewitzPatch> merged;
  for (AddressResolution& r : nested->resolved)
    std::visit(
        [&](auto& outcome) {
          // `Patch` and `PolicyPatch` have a `patch` member; a `Conflict` has none and would be
          // passed over.
          if constexpr (requires { outcome.patch; }) merged.push_back(std::move(outcome.patch));
        },
        r);
  // `apply_patches` adds new nodes in patch order, so this sort decides where they end up in the
  // block.
  sort_merged_patches(merged, first_appearance, policies);
  std::vector<AstStatement> applied = apply_patches(base, merged, policies.nested_merge_key_source);

  const BlockContributorRecord& result = result_record(*records, shape);
  // The shell supplies the key and the spans. A replace merge keeps those of the base statement,
  // the other two take them from the winning record.
  const AstStatement& shell = shape == Shape::Replace ? *base_statement : *result.statement;
  AstStatement merged_statement = with_block_items(shell, std::move(applied));
  std::vector<std::string> contributors;
  for (const BlockContributorRecord& r : *records) contributors.push_back(r.mod_id);
  ++stats.policy_resolved;
  // Remove/replace also yields a `ReplaceBlock`, so the block itself stays even though some mod
  // removed it.
  ClausewitzPatch patch = shape == Shape::Insert
                              ? ClausewitzPatch{InsertNode{*result.path, *result.key, std::move(merged_statement)}}
                              : ClausewitzPatch{ReplaceBlock{*result.path, *result.key, *result.base,
                                                             std::move(merged_statement)}};
  return resolution::PolicyPatch{std::string(texts.policy), std::move(contributors), std::move(patch)};
}

}  // namespace

std::optional<AddressResolution> recursive_block_merge(const PatchAddress& address,
                                                       std::span<const PatchContribution> contributions,
                                                       const MergePolicies& policies, SiblingMergeStats& stats) {
  return block_merge(Shape::Replace, address, contributions, policies, stats);
}

std::optional<AddressResolution> recursive_insert_merge(const PatchAddress& address,
                                                        std::span<const PatchContribution> contributions,
                                                        const MergePolicies& policies, SiblingMergeStats& stats) {
  return block_merge(Shape::Insert, address, contributions, policies, stats);
}

std::optional<AddressResolution> recursive_remove_replace_merge(const PatchAddress& address,
                                                                std::span<const PatchContribution> contributions,
                                                                const MergePolicies& policies,
                                                                SiblingMergeStats& stats) {
  return block_merge(Shape::RemoveReplace, address, contributions, policies, stats);
}

// Looks through nested blocks: `a = { b = { } }` gives false, `a = { b = { c = 1 } }` gives true.
bool has_scalar_content(const AstStatement& statement) {
  if (statement.is_comment()) return false;
  const patch::AstValue& value = statement.value();
  return value.is_scalar() || std::ranges::any_of(value.items(), has_scalar_content);
}

bool is_block_statement(const AstStatement& statement) { return !statement.is_comment() && statement.value().is_block(); }

// A statement that is not a block comes back unchanged and `items` is dropped. Otherwise key and
// spans are carried over, though the contents are new.
AstStatement with_block_items(const AstStatement& statement, std::vector<AstStatement> items) {
  if (!is_block_statement(statement)) return statement;
  patch::AstValue block = patch::AstValue::block(std::move(items), statement.value().span());
  if (statement.is_item()) return AstStatement::item(std::move(block), statement.span());
  return AstStatement::assignment(statement.key(), statement.key_span(), std::move(block), statement.span());
}

bool statements_structurally_equal(const AstStatement& a, const AstStatement& b) {
  return game::eu4::script::parser::reads_the_same(a, b);
}

// Sets are visited in the order given, and the index stored with a patch starts again at 0 for
// each set. `block_merge` passes the sets lowest precedence first.
FirstWriterTable first_appearance_index(std::span<const SiblingPatchSet> sets, const MergePolicies& policies) {
  FirstWriterTable index;
  for (const SiblingPatchSet& set : sets)
    for (std::size_t i = 0; i < set.patches.size(); ++i)
      record_first_writer(index, patch::patch_address(set.patches[i], policies), {set.mod_id, set.precedence, i});
  return index;
}

void sort_merged_patches(std::vector<ClausewitzPatch>& patches, const FirstWriterTable& index,
                         const MergePolicies& policies) {
  sort_block_merge_patches(patches, index, policies);
}

// A rename from `a` to `b` at path `p` touches two addresses, `{p, a}` and `{p, b}`. Other patches
// with a key touch one, and kinds without a key give an empty list.
std::vector<PatchAddress> patch_touched_addresses(const ClausewitzPatch& p) {
  return std::visit(
      [](const auto& q) -> std::vector<PatchAddress> {
        using T = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<T, patch::Rename>)
          return {{q.path, q.old_key}, {q.path, q.new_key}};
        else if constexpr (requires { q.key; })
          return {{q.path, q.key}};
        else
          return {};
      },
      p);
}

}  // namespace kelm::merge::address_patch::patch_merge
