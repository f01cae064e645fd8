/*
 * Reports the declared dependencies between enabled mods for which no sign of use is found. The
 * descriptors' dependency names are first turned into pairs of mods, and without a pair the run
 * ends before the index is walked. The mods of those pairs limit what is gathered: localisation
 * keys, definition keys and the mods that references lead to, each held per mod id. Every pair is
 * then tried against these sets and finally against replace_path, and the first sign of use drops
 * it. Pairs and map keys borrow from the context's mods and index, which must outlive them.
 */
#include "kelm/check/rules/dependency_misuse.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/playset/dependency/mod_identity_index.h"

namespace kelm::game::eu4::analysis::rules {
namespace {

using model::semantic::ScopeId;
using model::semantic::SemanticIndex;
namespace key_source = content::key_source;

using NameSet = std::unordered_set<std::string>;

// The standard library has no hash for pairs. Multiplying the scope's hash by a large odd constant
// spreads small neighbouring ids over the whole word before the XOR, so one field name used in
// many scopes does not crowd into nearby values.
struct PairHash {
  std::size_t operator()(const std::pair<std::string_view, ScopeId>& p) const noexcept {
    return std::hash<std::string_view>{}(p.first) ^ (std::hash<ScopeId>{}(p.second) * 0x9E3779B97F4A7C15ULL);
  }
};

// (statement key, scope) -> the value of the first scalar assignment with that key there.
using FieldValues = std::unordered_map<std::pair<std::string_view, ScopeId>, std::string_view, PairHash>;

bool is_decision_container(std::string_view key) {
  return key == "country_decisions" || key == "province_decisions" || key == "religion_decisions" ||
         key == "government_decisions";
}

// None means that the scope has no such assignment, while an assignment of an empty value gives an
// empty view. Callers rely on the difference to fall back to another key.
std::optional<std::string_view> field_value(const FieldValues& values, std::string_view field, ScopeId scope) {
  const auto it = values.find({field, scope});
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool contains_name(content::StaticNames names, std::string_view key) {
  return std::ranges::find(names, key) != names.end();
}

// The merge key a block defines under its family's key source; none when it defines nothing.
std::optional<std::string> definition_key(const content::MergeKeySource& source, const SemanticIndex& index,
                                          const model::semantic::ScopeNode& block, const FieldValues& values) {
  // The id is checked against the scope list before it is used as an index. A block whose parent
  // id is absent or out of range is therefore neither top-level nor a child of a top-level block,
  // and gets no key.
  const auto is_root = [&](std::optional<ScopeId> id) { return id && *id < index.scopes.size() && !index.scopes[*id].parent; };
  const bool top_level = is_root(block.parent);
  const model::semantic::ScopeNode* parent =
      block.parent && *block.parent < index.scopes.size() ? &index.scopes[*block.parent] : nullptr;
  const bool parent_top_level = parent != nullptr && is_root(parent->parent);

  // The kind of key source decides at which depth a block counts. Here only top-level blocks do,
  // under their own key.
  if (std::holds_alternative<key_source::AssignmentKey>(source)) {
    if (top_level) return block.key.str();
  } else if (const auto* field = std::get_if<key_source::FieldValue>(&source)) {
    // The block's own key plays no part: with the field `id`, `country_event = { id = flavor.1 }`
    // gives "flavor.1". Without the field the block defines nothing.
    if (top_level) {
      if (auto v = field_value(values, field->field, block.id)) return std::string(*v);
    }
  } else if (std::holds_alternative<key_source::ContainerChildKey>(source)) {
    // In `country_decisions = { my_decision = { } }` the inner block gives "my_decision". The
    // container itself gives nothing, as its parent is the file's root, which has no parent.
    if (parent_top_level && is_decision_container(parent->key)) return block.key.str();
  } else if (const auto* child = std::get_if<key_source::ContainerChildFieldValue>(&source)) {
    // Top-level blocks outside the listed containers stand for themselves. A container falls
    // through both tests and defines nothing; only its direct children do.
    if (top_level && !contains_name(child->containers, block.key)) return block.key.str();
    if (parent_top_level && contains_name(child->containers, parent->key)) {
      // An empty type list lets every child take the field form; otherwise a child of another type
      // keeps its bare key. With the field `name`, a `window` block holding `name = main` gives
      // "window:main", and one without the field gives "window".
      if (!child->child_types.empty() && !contains_name(child->child_types, block.key)) return block.key.str();
      if (auto v = field_value(values, child->child_key_field, block.id)) return block.key.str() + ":" + std::string(*v);
      return block.key.str();
    }
  }
  return std::nullopt;
}

// mod id -> "{family}\0{key}" of every definition block the mod's files hold.
std::unordered_map<std::string_view, NameSet> definitions_per_mod(const SemanticIndex& index,
                                                                  const std::unordered_set<std::string_view>& mods) {
  FieldValues values;
  // This pass must be complete before the scopes are walked, since definition_key looks fields up
  // by scope. try_emplace leaves an earlier entry alone: `id = a` followed by `id = b` in one
  // scope keeps a.
  for (const auto& a : index.scalar_assignments)
    if (mods.contains(a.mod_id)) values.try_emplace({a.key, a.scope_id}, a.value);

  std::unordered_map<std::string_view, NameSet> out;
  const auto& families = content::families::eu4();
  // The family depends on the path alone, so it is looked up again only when the path changes.
  // Scopes of one file that are not adjacent cost repeated lookups but give the same result.
  std::string_view last_path;
  const content::ContentFamilyDescriptor* family = nullptr;
  for (const auto& scope : index.scopes) {
    // A scope without a parent is a file's root and not a definition block.
    if (!scope.parent || !mods.contains(scope.mod_id)) continue;
    if (scope.path != last_path) {
      last_path = scope.path;
      const auto parsed = model::game_path::GamePath::parse(scope.path);
      family = parsed ? families.family_for_path(*parsed) : nullptr;
    }
    if (family == nullptr || !family->merge_key_source) continue;
    auto key = definition_key(*family->merge_key_source, index, scope, values);
    if (!key || key->empty()) continue;
    // The NUL keeps family and key apart: "a" with "bc" and "ab" with "c" would otherwise give the
    // same string. Equal keys in different families thus never count as an override.
    out[scope.mod_id].insert(std::string(family->id.as_str()) + '\0' + *key);
  }
  return out;
}

// Walking the smaller set bounds the number of hash lookups by its size.
bool share_any(const NameSet& a, const NameSet& b) {
  const auto& small = a.size() <= b.size() ? a : b;
  const auto& large = a.size() <= b.size() ? b : a;
  return std::ranges::any_of(small, [&](const std::string& name) { return large.contains(name); });
}

// Null stands for a mod that contributed nothing, so callers must test the pointer before they
// compare sets.
template <typename Map>
const NameSet* find_set(const Map& map, std::string_view mod) {
  const auto it = map.find(mod);
  return it == map.end() ? nullptr : &it->second;
}

// mod id -> the mod ids its references resolve into, each reference resolved once.
std::unordered_map<std::string_view, NameSet> mods_reached(const SemanticIndex& index,
                                                           const std::unordered_set<std::string_view>& mods) {
  const script::reference::DefinitionLookup lookup(index);
  std::unordered_map<std::string_view, NameSet> out;
  for (const auto& reference : index.symbol_references) {
    if (!mods.contains(reference.mod_id)) continue;
    // One reference can have several targets, and the mod of each counts. The referring mod may
    // appear in its own set, which does no harm because a declared pair never joins a mod id with
    // itself.
    for (const std::size_t target : script::reference::resolve_symbol_reference_targets(lookup, reference)) {
      out[reference.mod_id].insert(index.symbol_definitions[target].mod_id.str());
    }
  }
  return out;
}

// Needs a declaring mod with a descriptor, which is dereferenced unchecked; declared_dependencies
// yields no other.
bool replaces_any(const input::resolve::ResolvedMod& mod, const input::resolve::ResolvedMod& dependency) {
  const auto& entries = mod.descriptor->replace_path;
  return std::ranges::any_of(dependency.inventory_paths, [&](const model::game_path::GamePathBuf& file) {
    return std::ranges::any_of(entries, [&](const model::game_path::GamePathBuf& entry) {
      const auto f = file.as_str();
      const auto e = entry.as_str();
      // The slash test keeps a match on whole path components: the entry "common/ideas" covers
      // "common/ideas/a.txt" but not "common/ideas_extra/a.txt".
      return f == e || (f.starts_with(e) && f.size() > e.size() && f[e.size()] == '/');
    });
  });
}

}  // namespace

// The pairs point into `mods`, so the span's storage must stay alive and unmoved while they are
// used. They follow the order of `mods` and, within a mod, that of its descriptor.
std::vector<DeclaredDependency> declared_dependencies(std::span<const input::resolve::ResolvedMod> mods) {
  const auto identities = playset::dependency::ModIdentityIndex::from_mods(mods);
  std::vector<DeclaredDependency> declared;
  for (const auto& mod : mods) {
    if (!mod.entry.enabled || !mod.descriptor) continue;
    for (const auto& dependency : mod.descriptor->dependencies) {
      const auto position = identities.lookup(dependency);
      // A name that matches no mod makes no pair here; check_missing_dependency reports it.
      if (!position) continue;
      const auto& target = mods[*position];
      if (!target.entry.enabled || target.steam_id_text == mod.steam_id_text) continue;
      declared.emplace_back(&mod, &target);
    }
  }
  return declared;
}

std::vector<model::merge::DepMisuseFinding> detect_dependency_misuse(const CheckContext& context) {
  const SemanticIndex& index = context.index;
  // The evidence is gathered for the mods of a declared dependency only.
  const auto declared = declared_dependencies(context.mods);
  if (declared.empty()) return {};
  std::unordered_set<std::string_view> involved;
  for (const auto& [mod, target] : declared) {
    involved.insert(mod->steam_id_text);
    involved.insert(target->steam_id_text);
  }

  std::unordered_map<std::string_view, NameSet> localisation_keys;
  for (const auto& d : index.localisation_definitions)
    if (involved.contains(d.mod_id)) localisation_keys[d.mod_id].insert(d.key.str());
  const auto definitions = definitions_per_mod(index, involved);
  const auto reached = mods_reached(index, involved);

  std::vector<model::merge::DepMisuseFinding> out;
  for (const auto& [declaring, dependency_mod] : declared) {
    {
      const auto& mod = *declaring;
      const auto& target = *dependency_mod;
      // Direction matters: a reference from the dependency back into the declaring mod is no use
      // of it. The set lookups come first and the comparison of every file with every replace_path
      // entry comes last.
      if (const auto* r = find_set(reached, mod.steam_id_text); r != nullptr && r->contains(target.steam_id_text)) continue;
      const auto* own_keys = find_set(localisation_keys, mod.steam_id_text);
      const auto* dep_keys = find_set(localisation_keys, target.steam_id_text);
      if (own_keys != nullptr && dep_keys != nullptr && share_any(*own_keys, *dep_keys)) continue;
      const auto* own_defs = find_set(definitions, mod.steam_id_text);
      const auto* dep_defs = find_set(definitions, target.steam_id_text);
      if (own_defs != nullptr && dep_defs != nullptr && share_any(*own_defs, *dep_defs)) continue;
      if (replaces_any(mod, target)) continue;
      out.push_back({.mod_id = mod.steam_id_text,
                     .mod_display_name = mod_display_name(mod),
                     .suspicious_dep_id = target.steam_id_text,
                     .suspicious_dep_display_name = mod_display_name(target),
                     .evidence = {}});
    }
  }
  return out;
}

}  // namespace kelm::game::eu4::analysis::rules
