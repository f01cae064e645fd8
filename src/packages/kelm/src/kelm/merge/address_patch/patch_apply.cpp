/*
 * Rebuilds a statement list with patches applied, one nesting level at a time. A level first
 * splits its patches into those that act at its own path, grouped by merge key, and those for
 * deeper blocks, grouped by the next path segment. It then walks the baseline statements once,
 * copying, editing or dropping them and recursing into blocks, and adds new statements after the
 * walk. Ordinals in patches refer to the baseline, so counting goes on even for statements that
 * are dropped. The input statements and patches are left unchanged.
 */
#include "kelm/merge/address_patch/patch_apply.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kelm/merge/address_patch/patch/loose_value_classes.h"
#include "kelm/game/eu4/script/value_comparison.h"

namespace kelm::merge::address_patch {

using namespace patch;
namespace ks = game::eu4::content::key_source;
using game::eu4::script::parser::SpanRange;

namespace {

using PatchRefs = std::vector<const ClausewitzPatch*>;

// Containers that may be created when the source is ContainerChildKey, in this order.
constexpr std::array<std::string_view, 4> kDecisionContainerNames = {"country_decisions", "government_decisions",
                                                                     "province_decisions", "religion_decisions"};

// The key a direct patch is listed under; none for block items.
std::optional<std::string_view> listed_key(const ClausewitzPatch& p) {
  // A rename acts on the baseline statement, which is still found under the old key.
  if (const auto* r = std::get_if<Rename>(&p)) return r->old_key;
  return std::visit(
      [](const auto& v) -> std::optional<std::string_view> {
        if constexpr (requires { v.key; }) return std::string_view(v.key);
        return std::nullopt;
      },
      p);
}

// The prefix has to be strictly shorter: a patch at the level's own path is direct, not nested.
bool starts_with(const PatchPath& path, const PatchPath& prefix) {
  return path.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

AstStatement with_value(const AstStatement& s, AstValue value) {
  return AstStatement::assignment(s.key(), s.key_span(), std::move(value), s.span());
}

// Items removed by value, looked up through buckets of loose equality (exact equality implies it).
class RemovedItems {
 public:
  // Keeps a pointer into the patch, so the patches must outlive the level.
  void add(const AstValue& value) { buckets_[loose_value_hash(value)].push_back(&value); }
  bool holds(const AstValue& value) const {
    if (buckets_.empty()) return false;
    const auto found = buckets_.find(loose_value_hash(value));
    if (found == buckets_.end()) return false;
    // Items need exact equality, unlike list removals, which compare loosely. One removal drops
    // all items in the block that equal it.
    return std::ranges::any_of(found->second, [&](const AstValue* v) { return value_equal_exact(*v, value); });
  }

 private:
  std::unordered_map<std::size_t, std::vector<const AstValue*>> buckets_;
};

// Value occurrences of one identity: classes of loosely equal values and how often each was met.
struct ValueCounters {
  LooseValueClasses classes;
  std::vector<std::uint64_t> counts;
  std::uint64_t next(const AstValue& value) {
    const std::uint32_t id = classes.class_of(value);
    // A new class gets the next free id, so its counter is appended just when the id equals the
    // size.
    if (id == counts.size()) counts.push_back(0);
    return counts[id]++;
  }
};

// What one merge key has to go through at this level, together with counters that advance as its
// statements are walked.
struct IdentityPatches {
  PatchRefs edits;  // in input order
  bool removes_node = false;
  // Keyed by the statement's place among the baseline statements of this identity.
  std::unordered_map<std::uint64_t, std::vector<const RemoveListItem*>> removals_by_source;
  // Keyed by the gap to fill: slot 0 is before the first baseline statement of this identity, slot
  // n after the last of n.
  std::map<std::uint64_t, std::vector<const AppendListItem*>> appends_by_slot;  // sorted by target ordinal
  // Complete before the walk starts, since the walk uses it to recognise the last statement of the
  // identity.
  std::size_t baseline_count = 0;
  std::size_t seen = 0;
  ValueCounters values;
};

// One use only: the constructor sorts the patches, and a single run advances the counters and
// moves the result out. Path and key sources are held by reference and must live until the run has
// ended.
class Level {
 public:
  Level(std::span<const AstStatement> statements, const PatchRefs& patches, const PatchPath& path,
        const MergeKeySource& source, const MergeKeySource& nested)
      : statements_(statements), path_(path), source_(source), nested_(nested) {
    split(patches);
  }

  // Containers and new statements come after the walk, because creating a container depends on
  // what the walk has already put out.
  std::vector<AstStatement> run() {
    for (const AstStatement& s : statements_) walk_statement(s);
    if (path_.empty()) create_containers();
    append_new_statements();
    return std::move(out_);
  }

 private:
  void split(const PatchRefs& patches) {
    for (const ClausewitzPatch* p : patches) {
      const PatchPath& path = patch_path(*p);
      if (path == path_) {
        direct_.push_back(p);
      } else if (starts_with(path, path_)) {
        // Grouped by the segment just below this level; the block found there splits them further.
        // Patches outside this level's path fall through and are ignored.
        nested_by_segment_[path[path_.size()]].push_back(p);
      }
    }
    for (const ClausewitzPatch* p : direct_) {
      if (const auto* item = std::get_if<RemoveBlockItem>(p)) removed_items_.add(item->value);
      const std::optional<std::string_view> key = listed_key(*p);
      if (!key) continue;
      IdentityPatches& entry = identities_[std::string(*key)];
      // A RemoveNode is also put among the edits below, where applying it changes nothing; the
      // flag is what drops the statement.
      if (std::holds_alternative<RemoveNode>(*p)) entry.removes_node = true;
      if (const auto* r = std::get_if<RemoveListItem>(p))
        entry.removals_by_source[r->source_occurrence.source_ordinal].push_back(r);
      else if (const auto* a = std::get_if<AppendListItem>(p))
        entry.appends_by_slot[a->target_occurrence.insertion.source_slot].push_back(a);
      else
        entry.edits.push_back(p);
    }
    // Several appends in one slot come out by target ordinal, with ties in input order.
    for (auto& [key, entry] : identities_)
      for (auto& [slot, appends] : entry.appends_by_slot)
        std::ranges::stable_sort(appends, {}, [](const AppendListItem* a) {
          return a->target_occurrence.insertion.target_ordinal;
        });
    // Creates an entry for each baseline identity, even one without patches, which is why the walk
    // can use a lookup that throws on a missing key.
    for (const AstStatement& s : statements_)
      if (auto identity = statement_identity(s, source_, path_)) ++identities_[*identity].baseline_count;
  }

  void insert_list_items_at_slot(IdentityPatches& entry, std::uint64_t slot) {
    const auto found = entry.appends_by_slot.find(slot);
    if (found == entry.appends_by_slot.end()) return;
    for (const AppendListItem* a : found->second) out_.push_back(AstStatement::assignment(a->key, {}, a->value, {}));
  }

  void walk_statement(const AstStatement& s) {
    if (s.is_item()) {
      // Items have no merge key, so removal by value is the only patch that touches them here.
      if (!removed_items_.holds(s.value())) out_.push_back(s);
      return;
    }
    const std::optional<std::string> identity = statement_identity(s, source_, path_);
    // A statement without a merge key cannot be addressed by a patch and is copied as it is.
    if (!identity) {
      out_.push_back(s);
      return;
    }
    IdentityPatches& entry = identities_.at(*identity);
    // For baseline values 1, 2, 1 under one key, i runs 0, 1, 2 and j runs 0, 0, 1. Both advance
    // before the removal test, so dropping one statement does not shift the numbers of later ones.
    const std::uint64_t i = entry.seen++;
    insert_list_items_at_slot(entry, i);
    const std::uint64_t j = entry.values.next(s.value());
    if (!entry.removes_node && !removed_as_list_item(entry, s, i, j)) out_.push_back(edited(s, *identity, entry));
    // The last slot has no statement after it to trigger it, so it is filled behind the final one:
    // with three statements, slot 3 follows the statement at i = 2.
    if (i + 1 == entry.baseline_count) insert_list_items_at_slot(entry, i + 1);
  }

  // Both ordinals and the value must fit. Removing the second 1 from values 1, 2, 1 takes source
  // ordinal 2 and identity ordinal 1.
  static bool removed_as_list_item(const IdentityPatches& entry, const AstStatement& s, std::uint64_t i,
                                   std::uint64_t j) {
    const auto found = entry.removals_by_source.find(i);
    if (found == entry.removals_by_source.end()) return false;
    return std::ranges::any_of(found->second, [&](const RemoveListItem* r) {
      return r->source_occurrence.identity_ordinal == j && values_equal(r->value, s.value(), false);
    });
  }

  // The edits of the identity in list order, then its nested patches. After a rename the
  // patches listed under the new key follow, unless a baseline statement has that identity: the
  // diff lists a renamed statement's changes under its new key.
  AstStatement edited(const AstStatement& s, const std::string& identity, const IdentityPatches& entry) {
    // Works on a copy because the baseline statement belongs to the caller.
    AstStatement copy = s;
    // Grows while the loop runs. With a rename from A to B and a ReplaceBlock listed under B, the
    // list starts as A, the rename adds B, and the second round applies the ReplaceBlock.
    std::vector<std::string_view> keys{identity};
    // Stops a cycle such as A to B and back to A from looping forever.
    std::unordered_set<std::string_view> visited{identity};
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto found = k == 0 ? identities_.end() : identities_.find(std::string(keys[k]));
      // A new key without direct patches has no edits to apply, but it stays in the list because
      // blocks below it may have nested patches.
      if (k > 0 && found == identities_.end()) continue;
      const IdentityPatches& patches = k == 0 ? entry : found->second;
      for (const ClausewitzPatch* p : patches.edits) {
        const std::optional<std::string_view> renamed_to = apply_edit(*p, copy);
        if (renamed_to && !visited.contains(*renamed_to) && !has_baseline_identity(*renamed_to)) {
          visited.insert(*renamed_to);
          keys.push_back(*renamed_to);
        }
      }
    }
    // Nested patches run after the direct edits, so they act inside a block that a ReplaceBlock
    // has just put in place. Patches under the old key come before those under the new one.
    for (std::string_view key : keys) copy = with_nested(std::move(copy), key);
    return copy;
  }

  // An entry can exist because of patches alone, so finding one is not enough; the count tells
  // whether the baseline has such a statement.
  bool has_baseline_identity(std::string_view key) const {
    const auto found = identities_.find(std::string(key));
    return found != identities_.end() && found->second.baseline_count > 0;
  }

  // Applies one edit; the new key when it was a rename.
  std::optional<std::string_view> apply_edit(const ClausewitzPatch& p, AstStatement& copy) const {
    if (const auto* set = std::get_if<SetValue>(&p)) {
      // Changes the value and keeps the key and source spans, whereas a ReplaceBlock brings a
      // whole new statement, key included.
      if (copy.is_assignment()) copy = with_value(copy, set->new_value);
    } else if (const auto* replace = std::get_if<ReplaceBlock>(&p)) {
      copy = replace->new_statement;
    } else if (const auto* rename = std::get_if<Rename>(&p)) {
      // A derived key is no key of the statement: writing it would corrupt the file.
      if (copy.is_assignment() && !level_derives_keys(source_, path_))
        copy = AstStatement::assignment(rename->new_key, copy.key_span(), copy.value(), copy.span());
      // Returned even when the key was not written, so that patches listed under the new key are
      // still followed.
      return rename->new_key;
    }
    return std::nullopt;
  }

  AstStatement with_nested(AstStatement copy, std::string_view key) const {
    const auto found = nested_by_segment_.find(std::string(key));
    // Without patches below this key, or when the edits left something other than a block, there
    // is nothing to descend into.
    if (found == nested_by_segment_.end() || !copy.is_assignment() || !copy.value().is_block()) return copy;
    // The path is extended by the merge key that the patches use, which need not be the key
    // written in the statement.
    PatchPath child = path_;
    child.emplace_back(key);
    // The key sources move down one step: this level's nested source keys the child, and the one
    // after it keys the child's blocks. Construction and run share one expression because the
    // level refers to a temporary key source.
    std::vector<AstStatement> items =
        Level(copy.value().items(), found->second, child, nested_, next_key_source(nested_)).run();
    const SpanRange span = copy.value().span();
    return with_value(copy, AstValue::block(std::move(items), span));
  }

  void create_containers() {
    // Other key sources have no fixed containers, so nested patches whose block is absent from the
    // baseline create nothing.
    if (const auto* ccfv = std::get_if<ks::ContainerChildFieldValue>(&source_)) {
      for (std::string_view name : ccfv->containers) create_container(name, nested_, next_key_source(nested_));
    } else if (std::holds_alternative<ks::ContainerChildKey>(source_)) {
      for (std::string_view name : kDecisionContainerNames)
        create_container(name, ks::AssignmentKey{}, ks::AssignmentKey{});
    }
  }

  void create_container(std::string_view name, const MergeKeySource& source, const MergeKeySource& nested) {
    const auto found = nested_by_segment_.find(std::string(name));
    if (found == nested_by_segment_.end()) return;
    // A container already in the output had its nested patches applied during the walk; creating
    // it again would duplicate it.
    if (std::ranges::any_of(out_, [&](const AstStatement& s) { return s.is_assignment() && s.key() == name; })) return;
    // Starts from no statements, so only patches that add something can produce output.
    std::vector<AstStatement> items = Level({}, found->second, PatchPath{std::string(name)}, source, nested).run();
    // Patches that only remove or change leave the list empty, and then no empty container is
    // written.
    if (!items.empty()) out_.push_back(AstStatement::assignment(name, {}, AstValue::block(std::move(items), {}), {}));
  }

  void append_new_statements() {
    for (const ClausewitzPatch* p : direct_) {
      if (const auto* insert = std::get_if<InsertNode>(p)) {
        out_.push_back(insert->statement);
      } else if (const auto* append = std::get_if<AppendListItem>(p)) {
        // Appends to an identity that the baseline has belong to the slots of the walk. Without
        // such a statement no slot was visited, so they are added here, in patch order.
        if (!has_baseline_identity(append->key))
          out_.push_back(AstStatement::assignment(append->key, {}, append->value, {}));
      } else if (const auto* item = std::get_if<AppendBlockItem>(p)) {
        out_.push_back(AstStatement::item(item->value, {}));
      }
    }
  }

  std::span<const AstStatement> statements_;
  const PatchPath& path_;
  const MergeKeySource& source_;
  const MergeKeySource& nested_;
  PatchRefs direct_;
  std::unordered_map<std::string, PatchRefs> nested_by_segment_;
  std::unordered_map<std::string, IdentityPatches> identities_;
  RemovedItems removed_items_;
  std::vector<AstStatement> out_;
};

}  // namespace

std::optional<std::string> statement_identity(const AstStatement& statement, const MergeKeySource& source,
                                              const PatchPath& path) {
  // Items and comments have no identity.
  if (!statement.is_assignment()) return std::nullopt;
  // Applies at whatever path the level has, unlike the two sources below.
  if (const auto* cfv = std::get_if<ks::ChildFieldValue>(&source))
    return child_field_key(statement, cfv->child_key_field, cfv->child_types);
  // Derives the key only directly inside one of the listed containers; the containers themselves
  // and other blocks fall through to the plain key.
  if (const auto* ccfv = std::get_if<ks::ContainerChildFieldValue>(&source);
      ccfv && path.size() == 1 && std::ranges::find(ccfv->containers, path.front()) != ccfv->containers.end())
    return container_child_key(statement, ccfv->child_key_field, ccfv->child_types);
  // Only the top level is keyed by the field's text. There a statement that is not a block has no
  // identity, so it is copied through unpatched.
  if (const auto* field = std::get_if<ks::FieldValue>(&source); field && path.empty()) {
    if (!statement.value().is_block()) return std::nullopt;
    return scalar_child_text(statement.value(), field->field);
  }
  return std::string(statement.key());
}

std::vector<AstStatement> apply_patches(std::span<const AstStatement> statements,
                                        std::span<const ClausewitzPatch> patches, const MergeKeySource& key_source) {
  // The empty path makes this the top level, where absent containers can be created.
  return apply_patches_at_path(statements, patches, {}, key_source, next_key_source(key_source));
}

// The statements are those found inside the path, but patch paths are still counted from the
// file's root, so patches elsewhere in the file may be passed in and have no effect.
std::vector<AstStatement> apply_patches_at_path(std::span<const AstStatement> statements,
                                                std::span<const ClausewitzPatch> patches, const PatchPath& path,
                                                const MergeKeySource& key_source,
                                                const MergeKeySource& nested_key_source) {
  PatchRefs refs;
  refs.reserve(patches.size());
  // Only pointers are collected; the result is complete before this call returns, so the patches
  // need not live longer than the call.
  for (const ClausewitzPatch& p : patches) refs.push_back(&p);
  return Level(statements, refs, path, key_source, nested_key_source).run();
}

}  // namespace kelm::merge::address_patch
