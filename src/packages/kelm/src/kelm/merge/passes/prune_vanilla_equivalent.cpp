/*
 * Removes from a merged statement list what the base game already says under the same merge key.
 * prunes decides whether the family takes part, index_base maps merge keys to base statements, and
 * Pruner looks up and compares each merged statement or container entry that has a key. Indexing
 * and lookup share top_level_key, is_container and entry_key, so both sides derive keys alike; a
 * change to one of these must suit both. The index points into the base span, which has to outlive
 * it.
 */
#include "kelm/merge/passes/prune_vanilla_equivalent.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "kelm/check/overlap/merge_keys.h"
#include "kelm/merge/structured/merge/semantic_noop.h"
#include "kelm/merge/structured/trivia/statement_equality.h"

namespace kelm::merge::passes {

namespace content = game::eu4::content;
namespace key_source = content::key_source;
using game::eu4::script::parser::AstStatement;

namespace {

// Used for the ContainerChildKey source; ContainerChildFieldValue brings its own container list.
constexpr std::array<std::string_view, 4> kDecisionContainers = {"country_decisions", "government_decisions",
                                                                 "province_decisions", "religion_decisions"};

// The path is empty for a top-level statement and the container's key for an entry.
struct MergeKey {
  std::string path;
  std::string key;
  friend bool operator==(const MergeKey&, const MergeKey&) = default;
};

struct MergeKeyHash {
  std::size_t operator()(const MergeKey& k) const {
    const std::size_t h = std::hash<std::string>{}(k.path);
    // The shifts make the result depend on which string is the path. A plain XOR of the two hashes
    // would give 0 for every pair of equal strings.
    return h ^ (std::hash<std::string>{}(k.key) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

using BaseIndex = std::unordered_map<MergeKey, std::vector<const AstStatement*>, MergeKeyHash>;

bool lists(content::StaticNames names, std::string_view key) { return std::ranges::find(names, key) != names.end(); }

// The key under which a statement is matched as a whole, or none if it cannot be; a statement
// without one is never dropped at top level.
std::optional<std::string> top_level_key(const AstStatement& s, const content::MergeKeySource& source) {
  if (!s.is_assignment()) return std::nullopt;
  if (std::holds_alternative<key_source::AssignmentKey>(source) ||
      std::holds_alternative<key_source::ChildFieldValue>(source))
    return std::string(s.key());
  if (const auto* field = std::get_if<key_source::FieldValue>(&source)) {
    if (!s.value().is_block()) return std::nullopt;
    // The first scalar assignment to the field decides, and later ones are not looked at. With the
    // field "id", `x = { id = a.1 id = a.2 }` has the key "a.1".
    for (const AstStatement& entry : s.value().items())
      if (entry.is_assignment() && entry.key() == field->field && !entry.value().is_block())
        return entry.value().scalar().as_text();
    return std::nullopt;
  }
  // A listed container gets no key of its own, so it is pruned entry by entry and not dropped
  // whole.
  if (const auto* ccfv = std::get_if<key_source::ContainerChildFieldValue>(&source))
    if (!lists(ccfv->containers, s.key())) return std::string(s.key());
  return std::nullopt;
}

bool is_container(const AstStatement& s, const content::MergeKeySource& source) {
  if (!s.is_assignment() || !s.value().is_block()) return false;
  if (std::holds_alternative<key_source::ContainerChildKey>(source)) return lists(kDecisionContainers, s.key());
  if (const auto* ccfv = std::get_if<key_source::ContainerChildFieldValue>(&source))
    return lists(ccfv->containers, s.key());
  return false;
}

std::optional<std::string> entry_key(const AstStatement& entry, const content::MergeKeySource& source) {
  if (std::holds_alternative<key_source::ContainerChildKey>(source)) {
    if (!entry.is_assignment()) return std::nullopt;
    return std::string(entry.key());
  }
  // Callers ask for entry keys only after is_container said yes, which it does for just the two
  // container sources; so the get finds its alternative.
  const auto& ccfv = std::get<key_source::ContainerChildFieldValue>(source);
  return overlap::statement_merge_key(entry, ccfv.child_key_field, ccfv.child_types);
}

// Base statements that share a key are gathered under it in file order, so a merged statement can
// match any of them.
BaseIndex index_base(std::span<const AstStatement> base, const content::MergeKeySource& source) {
  BaseIndex index;
  for (const AstStatement& s : base) {
    // The empty path keeps a top-level x, {"", "x"}, apart from an entry x of a container,
    // {"country_decisions", "x"}.
    if (auto key = top_level_key(s, source)) index[MergeKey{{}, std::move(*key)}].push_back(&s);
    if (!is_container(s, source)) continue;
    for (const AstStatement& entry : s.value().items())
      if (auto key = entry_key(entry, source)) index[MergeKey{std::string(s.key()), std::move(*key)}].push_back(&entry);
  }
  return index;
}

// Holds references to the index and the family, so it must not outlive the call that owns them.
class Pruner {
 public:
  Pruner(const BaseIndex& index, const content::ContentFamilyDescriptor& family, std::string_view game_path)
      : index_(index), family_(family), game_path_(game_path) {}

  // Whether a base-game statement under the key means the same; candidates in index order.
  bool equals_base(const MergeKey& key, const AstStatement& merged) const {
    const auto found = index_.find(key);
    if (found == index_.end()) return false;
    return std::ranges::any_of(found->second, [&](const AstStatement* base) {
      const auto equal =
          structured::merge::compare_review_sources(game_path_, *base, merged, family_.merge_policies);
      // A comparison without a result counts as different, which keeps the merged statement.
      return equal && *equal;
    });
  }

  // The container without the entries equal to the base game's; kept even when emptied.
  AstStatement pruned_container(const AstStatement& container, std::size_t& dropped) const {
    // Safe to dereference only because prunes has already required a merge key source.
    const content::MergeKeySource& source = *family_.merge_key_source;
    std::vector<AstStatement> kept;
    for (const AstStatement& entry : container.value().items()) {
      const auto key = entry_key(entry, source);
      // An entry without a key has nothing to be matched by and is kept.
      if (key && equals_base(MergeKey{std::string(container.key()), *key}, entry)) {
        ++dropped;
        continue;
      }
      kept.push_back(entry);
    }
    return structured::trivia::with_block_statements(container, std::move(kept));
  }

 private:
  const BaseIndex& index_;
  const content::ContentFamilyDescriptor& family_;
  std::string_view game_path_;
};

// Families whose dedup policy drops single definitions equal to the base game's; a definition
// module's duplicate rule narrows that to modules that keep duplicates side by side.
bool prunes(const content::ContentFamilyDescriptor& family) {
  const content::DedupPolicy dedup = family.capabilities.dedup_policy;
  if (dedup != content::DedupPolicy::PerEntryOnly && dedup != content::DedupPolicy::CrossFileAndPerEntry) return false;
  const content::DefinitionModulePolicy* module = family.definition_module();
  if (module != nullptr && module->duplicate_definitions != content::DuplicateDefinitionsPolicy::PreserveAll)
    return false;
  // The key functions have no case for LeafPath, so nothing could be matched there; a family with
  // no key source must stop here, as the later code dereferences it.
  return family.merge_key_source && !std::holds_alternative<key_source::LeafPath>(*family.merge_key_source);
}

}  // namespace

PrunedStatements prune_vanilla_equivalent_statements(std::vector<AstStatement> merged,
                                                     std::span<const AstStatement> base,
                                                     const content::ContentFamilyDescriptor& family,
                                                     std::string_view game_path) {
  // The merged statements go back untouched, and no index is built, when there is nothing to prune
  // against.
  if (!prunes(family) || base.empty()) return {std::move(merged), 0};
  const content::MergeKeySource& source = *family.merge_key_source;
  const BaseIndex index = index_base(base, source);
  const Pruner pruner(index, family, game_path);
  PrunedStatements out;
  out.statements.reserve(merged.size());
  for (AstStatement& s : merged) {
    if (const auto key = top_level_key(s, source); key && pruner.equals_base(MergeKey{{}, *key}, s)) {
      ++out.dropped;
      continue;
    }
    // The container itself stays and only its dropped entries count: with 3 entries of which 2
    // equal the base game's, dropped rises by 2 and a container of 1 entry is kept.
    if (is_container(s, source)) {
      out.statements.push_back(pruner.pruned_container(s, out.dropped));
      continue;
    }
    out.statements.push_back(std::move(s));
  }
  return out;
}

}  // namespace kelm::merge::passes
