/*
 * Computes the patches that lead from a baseline's statements to a mod's. diff_keyed_statements
 * groups both sides by path and key and emits removals, insertions and then changes; a key held
 * once on each side goes to diff_single, which writes one patch or descends through
 * diff_block_pair and diff_items_and_statements back into diff_keyed_statements.
 * compute_mod_patches starts this at the top level, then detects renames, reconciles repeated root
 * keys and orders the result. diff_block_items enters the same recursion for the contents of a
 * single block, without those later steps.
 */
#include "kelm/merge/address_patch/patch/patch_compute.h"

#include <map>
#include <set>
#include <string_view>

#include "kelm/merge/address_patch/patch/list_item_diff.h"
#include "kelm/merge/address_patch/patch/loose_value_classes.h"
#include "kelm/merge/address_patch/patch/rename_detection.h"
#include "kelm/merge/address_patch/patch/target_position.h"
#include "kelm/game/eu4/script/value_comparison.h"

namespace kelm::merge::address_patch::patch {

namespace ks = game::eu4::content::key_source;

namespace {

// Keys group by the container path their rule attaches, then by key, so that the patches of a
// file's second container carry that container's path.
struct GroupKey {
  // Both members borrow from the KeyedStatement lists, which must outlive the map. Paths are
  // compared by content, not by address, so equal paths from different statements share a group.
  const PatchPath* path;
  std::string_view key;
  friend bool operator<(const GroupKey& a, const GroupKey& b) {
    if (*a.path != *b.path) return *a.path < *b.path;
    return a.key < b.key;
  }
};
struct Group {
  std::vector<const AstStatement*> base;
  std::vector<const AstStatement*> mod;
};

// Searches to any depth; a block without a scalar somewhere inside gives false, an empty one
// included.
bool holds_scalar(const AstStatement& s) {
  if (s.is_comment()) return false;
  if (s.value().is_scalar()) return true;
  for (const AstStatement& child : s.value().items())
    if (holds_scalar(child)) return true;
  return false;
}

// A mod that empties a block down to comments or nested empty blocks changes nothing.
bool counts_as_content(const AstStatement& s) {
  // An assignment that is itself an empty block does count, as a deliberate `key = { }`, but `key
  // = { x = { } }` does not, since the search inside finds no scalar.
  if (s.is_assignment() && s.value().is_block() && s.value().items().empty()) return true;
  return holds_scalar(s);
}

bool any_content(const std::vector<const AstStatement*>& occurrences) {
  for (const AstStatement* s : occurrences)
    if (counts_as_content(*s)) return true;
  return false;
}

std::vector<const AstValue*> item_values(std::span<const AstStatement> statements) {
  std::vector<const AstValue*> out;
  for (const AstStatement& s : statements)
    if (s.is_item()) out.push_back(&s.value());
  return out;
}

// The items of `from` with no loosely equal item in `other` (a set: multiplicity ignored).
std::vector<const AstValue*> items_missing_from(const std::vector<const AstValue*>& from,
                                                const std::vector<const AstValue*>& other) {
  // find() adds nothing, so a missing value that occurs twice in `from` is returned twice, whereas
  // {x, x} against {x} returns nothing.
  LooseValueClasses present;
  for (const AstValue* v : other) present.class_of(*v);
  std::vector<const AstValue*> out;
  for (const AstValue* v : from)
    if (!present.find(*v)) out.push_back(v);
  return out;
}

bool keys_by_container_rule(const MergeKeySource& source) {
  return std::holds_alternative<ks::ContainerChildFieldValue>(source) ||
         std::holds_alternative<ks::ChildFieldValue>(source);
}

// The share of a block pair's direct statements that differ; past 0.8 the pair is replaced whole.
bool replace_by_change_ratio(const AstValue& base, const AstValue& mod, const MergeKeySource& nested) {
  // Blocks keyed by these rules are always compared child by child, however much of them changed.
  if (keys_by_container_rule(nested)) return false;
  const std::vector<const AstValue*> base_items = item_values(base.items());
  const std::vector<const AstValue*> mod_items = item_values(mod.items());
  std::map<std::string_view, std::pair<std::vector<const AstValue*>, std::vector<const AstValue*>>> keys;
  for (const AstStatement& s : base.items())
    if (s.is_assignment()) keys[s.key()].first.push_back(&s.value());
  for (const AstStatement& s : mod.items())
    if (s.is_assignment()) keys[s.key()].second.push_back(&s.value());
  // Each distinct key counts once, however often it is repeated, plus the longer of the two item
  // lists.
  const std::size_t total = keys.size() + std::max(base_items.size(), mod_items.size());
  if (total == 0) return false;
  std::size_t differing = items_missing_from(base_items, mod_items).size() + items_missing_from(mod_items, base_items).size();
  for (const auto& [key, sides] : keys) {
    const auto& [a, b] = sides;
    bool differs = a.size() != b.size();
    // Repeated values are compared position by position, so a mere reordering makes the key
    // differ.
    for (std::size_t i = 0; !differs && i < a.size(); ++i) differs = !values_equal(*a[i], *b[i], false);
    differing += differs ? 1 : 0;
  }
  // The limit itself does not replace: four of five single keys changed gives 0.8 and is still
  // diffed in detail, five of five gives 1.0. A swapped item counts on both sides, so items {a, b}
  // against {c, d} give 4 / 2 = 2.
  return static_cast<double>(differing) / static_cast<double>(total) > 0.8;
}

void diff_block_pair(const AstStatement& base, const AstStatement& mod, const PatchPath& path, std::string_view key,
                     std::size_t depth, const MergeKeySource& nested, std::vector<ClausewitzPatch>& out);

void diff_items_and_statements(std::span<const AstStatement> base, std::span<const AstStatement> mod,
                               const PatchPath& path, std::size_t depth, const MergeKeySource& nested,
                               std::vector<ClausewitzPatch>& out) {
  const std::vector<const AstValue*> base_items = item_values(base);
  const std::vector<const AstValue*> mod_items = item_values(mod);
  // Items have no key to pair them by, so a changed item becomes a removal followed by an append.
  for (const AstValue* v : items_missing_from(base_items, mod_items)) out.push_back(RemoveBlockItem{path, *v});
  for (const AstValue* v : items_missing_from(mod_items, base_items)) out.push_back(AppendBlockItem{path, *v});
  // Both sides are keyed by the same rule, or their keys could not meet; next_key_source then
  // picks the rule for the blocks one level further down.
  std::vector<ClausewitzPatch> inner =
      diff_keyed_statements(keyed_statements(base, nested), keyed_statements(mod, nested), path, depth,
                            next_key_source(nested));
  std::move(inner.begin(), inner.end(), std::back_inserter(out));
}

void diff_single(const AstStatement& b, const AstStatement& m, const PatchPath& path, std::string_view key,
                 std::size_t depth, const MergeKeySource& nested, std::vector<ClausewitzPatch>& out) {
  // The test is exact, so a pair that is only loosely equal still gets a patch.
  if (statement_equal_exact(b, m)) return;
  const AstValue& bv = b.value();
  const AstValue& mv = m.value();
  if (bv.is_scalar() && mv.is_scalar()) {
    out.push_back(SetValue{path, std::string(key), bv, mv});
  } else if (bv.is_scalar() || mv.is_scalar() || depth >= kMaxDiffDepth || replace_by_change_ratio(bv, mv, nested)) {
    // Taken when a scalar meets a block, when the depth limit ends the recursion, or when too much
    // has changed. The scalar tests come first, so the ratio is computed only for two blocks.
    out.push_back(ReplaceBlock{path, std::string(key), b, m});
  } else {
    diff_block_pair(b, m, path, key, depth, nested, out);
  }
}

void diff_block_pair(const AstStatement& base, const AstStatement& mod, const PatchPath& path, std::string_view key,
                     std::size_t depth, const MergeKeySource& nested, std::vector<ClausewitzPatch>& out) {
  // The children's patches are addressed by the path of their parent, so the key is added to a
  // copy and the caller's path stays as it is for the siblings.
  PatchPath child_path = path;
  child_path.emplace_back(key);
  diff_items_and_statements(base.value().items(), mod.value().items(), child_path, depth + 1, nested, out);
}

}  // namespace

std::vector<ClausewitzPatch> diff_keyed_statements(const std::vector<KeyedStatement>& base,
                                                   const std::vector<KeyedStatement>& mod, const PatchPath& path,
                                                   std::size_t depth, const MergeKeySource& nested) {
  // The map makes the output order depend on path and key, not on where the statements stand;
  // within a group the occurrences keep their given order.
  std::map<GroupKey, Group> groups;
  for (const KeyedStatement& k : base) groups[{&k.path, k.key}].base.push_back(k.statement);
  for (const KeyedStatement& k : mod) groups[{&k.path, k.key}].mod.push_back(k.statement);
  std::vector<ClausewitzPatch> out;
  // A path attached by the key rule applies only when no path was passed in; inside a block the
  // path built on the way down wins.
  auto path_of = [&](const GroupKey& g) -> const PatchPath& { return path.empty() ? *g.path : path; };
  for (const auto& [g, group] : groups)  // keys only in the base
    if (group.mod.empty()) {
      if (group.base.size() == 1)
        out.push_back(RemoveNode{path_of(g), std::string(g.key), *group.base.front()});
      else
        remove_whole_list(path_of(g), g.key, group.base, out);
    }
  for (const auto& [g, group] : groups)  // keys only in the mod
    if (group.base.empty() && any_content(group.mod)) {
      if (group.mod.size() == 1)
        out.push_back(InsertNode{path_of(g), std::string(g.key), *group.mod.front()});
      else
        append_whole_list(path_of(g), g.key, group.mod, out);
    }
  for (const auto& [g, group] : groups) {  // keys on both sides
    // A mod that leaves the key without content yields no patch here, not even a removal.
    if (group.base.empty() || group.mod.empty() || !any_content(group.mod)) continue;
    // One repeated side is enough to treat the key as a list; its values are then matched whole
    // and never descended into.
    if (group.base.size() > 1 || group.mod.size() > 1) {
      std::vector<ClausewitzPatch> list = diff_list_occurrences(path_of(g), g.key, group.base, group.mod);
      std::move(list.begin(), list.end(), std::back_inserter(out));
    } else {
      diff_single(*group.base.front(), *group.mod.front(), path_of(g), g.key, depth, nested, out);
    }
  }
  return out;
}

std::vector<ClausewitzPatch> compute_mod_patches(std::span<const AstStatement> base, std::span<const AstStatement> mod,
                                                 const MergeKeySource& merge_key_source,
                                                 const MergeKeySource& nested_merge_key_source) {
  // Kept in named lists because the groups hold views of these keys and pointers to these paths
  // while diffing.
  const std::vector<KeyedStatement> keyed_base = keyed_statements(base, merge_key_source);
  const std::vector<KeyedStatement> keyed_mod = keyed_statements(mod, merge_key_source);
  std::vector<ClausewitzPatch> patches = diff_keyed_statements(keyed_base, keyed_mod, {}, 0, nested_merge_key_source);
  detect_renames(patches, merge_key_source, nested_merge_key_source);
  // Reconciliation groups by the assignments' own keys at the empty path, so it is run for these
  // two rules only.
  if (std::holds_alternative<ks::AssignmentKey>(merge_key_source) ||
      std::holds_alternative<ks::LeafPath>(merge_key_source))
    reconcile_root_list_items(base, mod, patches);
  // Ordering comes last so that it also places the patches reconciliation has just appended.
  order_patches_by_target_position(patches, base, mod);
  return patches;
}

std::vector<ClausewitzPatch> diff_block_items(std::span<const AstStatement> base_items,
                                              std::span<const AstStatement> new_items,
                                              const MergeKeySource& nested_merge_key_source) {
  std::vector<ClausewitzPatch> out;
  // With an empty start path the patches are addressed relative to the block, not to the file.
  diff_items_and_statements(base_items, new_items, {}, 0, nested_merge_key_source, out);
  return out;
}

}  // namespace kelm::merge::address_patch::patch
