/*
 * Turns an inventory and its merged semantic index into the runtime overlap state: which
 * definitions the game loads, which overlap and which one wins. Each definition is tied to its
 * statement in a parsed tree, and a definition's id is its position in the index, shared by the
 * tables built here. Files hidden by later contributors are marked first, because both the overlap
 * statuses and the winners skip definitions that are not loaded. Missing files, trees or positions
 * end the binding with an error text rather than a partial state.
 */
#include "kelm/check/runtime/binding/bind_runtime.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>
#include <unordered_map>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "kelm/check/runtime/binding/statement_at.h"
#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/game/eu4/analysis/replaced_files.h"
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/util/ascii.h"
#include "kelm/util/assert.h"

namespace kelm::check::runtime::binding {
namespace {

using input::resolve::InputInventory;
using model::semantic::SemanticIndex;
using Key = std::pair<std::string, std::string>;  // (contributor, game path)

// The ids that take part in the binding: enabled mods, and the base game only when the inventory
// has a snapshot of it.
struct Contributors {
  std::unordered_set<std::string> mods;
  std::optional<std::string> base;

  bool belongs(const std::string& id) const { return mods.contains(id) || (base && id == *base); }
};

Contributors collect_contributors(const InputInventory& inventory) {
  Contributors c;
  for (const auto& mod : inventory.mods)
    if (mod.entry.enabled) c.mods.insert(mod.steam_id_text);
  if (inventory.base_snapshot) c.base = base_contributor_id();
  return c;
}

// Judged by directory alone, not by what the definition contains. The answer later decides between
// status 2 and status 3.
bool is_mergeable_location(std::string_view path) {
  static constexpr std::array<std::string_view, 6> kDirectories = {
      "events", "decisions", "common/scripted_effects", "common/diplomatic_actions", "common/triggered_modifiers",
      "common/defines"};
  return std::any_of(kDirectories.begin(), kDirectories.end(),
                     [&](auto dir) { return game::eu4::analysis::lies_under(path, dir); });
}

bool is_script_extension(std::string_view path) {
  // Only the last path component is searched for a dot, so a dot in a directory name does not
  // count: "a.txt/readme" has no extension, while "events/x.TXT" passes because case is ignored.
  const auto slash = path.rfind('/');
  const auto name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const auto extension = name.substr(dot + 1);
  static constexpr std::array<std::string_view, 5> kScript = {"txt", "lua", "gfx", "gui", "asset"};
  return std::any_of(kScript.begin(), kScript.end(),
                     [&](auto e) { return util::ascii_iequal(extension, e); });
}

// Gives the text by which two definitions are compared, so equality is judged on the parsed
// statement as written out again, not on the bytes of the files.
std::string render_statement(const game::eu4::script::parser::AstStatement& statement) {
  std::string text;
  game::eu4::script::emit::write_statements(std::span(&statement, 1), 0, text, "\t");
  return text;
}

using ContributorFiles = std::map<Key, input::inventory::ContributorFile>;

std::expected<ContributorFiles, std::string> collect_contributor_files(const InputInventory& inventory,
                                                                       const Contributors& contributors) {
  ContributorFiles files;
  for (const auto& [path, entries] : inventory.documents) {
    for (const auto& entry : entries) {
      if (!contributors.belongs(entry.contributor)) continue;
      auto record = input::resolve::contributor_file(entry);
      const auto [it, fresh] = files.try_emplace(Key{entry.contributor, path}, record);
      // The same contributor and path may be listed twice as long as both entries point to one
      // location. Two locations would leave it unclear which file a definition came from, so that
      // is an error.
      if (!fresh && it->second.location != record.location)
        return std::unexpected(fmt::format("runtime contributors {}::{} name two files: {} and {}", entry.contributor,
                                           path, it->second.location.native(), record.location.native()));
    }
  }
  return files;
}

using Trees = std::map<Key, SharedAst>;

// The trees of the needed files: overrides first, then the base game's trees and the mod files
// the store has loaded already; the rest are loaded (in parallel) through the store.
std::expected<Trees, std::string> gather_trees(const VerifiedAstStore& store, const std::set<Key>& needed,
                                               const ContributorFiles& files, const Contributors& contributors) {
  // A tree that a contributor's file has already failed to yield ends the binding even if no
  // definition needs it. Files with an override are passed over, as the override stands in for
  // them.
  for (const auto& [key, script] : store.snapshot_bound()) {
    if (store.overridden(key.first, key.second) || !contributors.belongs(key.first)) continue;
    if (script->filled.load(std::memory_order_acquire) && !script->result) return std::unexpected(script->result.error());
  }
  const auto overrides = store.override_trees();
  Trees trees;
  // These pointers refer to keys inside `needed`, which must stay unchanged while they are in use.
  std::vector<const Key*> missing;
  // Base-game trees the store decodes on first request: decoded in parallel below.
  std::vector<const Key*> stored;
  for (const auto& key : needed) {
    if (const auto it = overrides.find(key); it != overrides.end()) {
      trees.emplace(key, it->second);
      continue;
    }
    if (store.holds_loaded(key)) {
      stored.push_back(&key);
      continue;
    }
    // The acquire load makes the result written by another thread visible before it is read; a
    // script not yet filled goes to the missing ones.
    if (const auto it = store.snapshot_bound().find(key);
        it != store.snapshot_bound().end() && it->second->filled.load(std::memory_order_acquire)) {
      trees.emplace(key, *it->second->result);
      continue;
    }
    missing.push_back(&key);
  }

  // Each task writes only its own slot, and the slots are read in key order afterwards, so the
  // error returned does not depend on which thread finished first.
  std::vector<std::optional<AstResult>> decoded(stored.size());
  tbb::parallel_for(std::size_t{0}, stored.size(), [&](std::size_t i) { decoded[i] = store.loaded_tree(*stored[i]); });
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (!*decoded[i]) return std::unexpected(std::move(decoded[i]->error()));
    trees.emplace(*stored[i], std::move(**decoded[i]));
  }

  // The first refusal in key order ends the walk; only the files before it are loaded.
  std::optional<std::string> refusal;
  // Stays aligned with the front of `missing`: the loop adds one record per key and stops at the
  // first refusal. The later use of `missing[i]` for `records[i]` relies on this.
  std::vector<const input::inventory::ContributorFile*> records;
  for (const auto* key : missing) {
    const auto it = files.find(*key);
    if (it == files.end()) {
      refusal = fmt::format("missing runtime AST contributor {}::{}", key->first, key->second);
      break;
    }
    if (!is_script_extension(key->second)) {
      refusal = fmt::format("runtime definition {}::{} is not a Clausewitz script", key->first, key->second);
      break;
    }
    records.push_back(&it->second);
  }
  std::vector<AstResult> loaded(records.size());
  tbb::parallel_for(std::size_t{0}, records.size(), [&](std::size_t i) { loaded[i] = store.verified_ast(*records[i]); });
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!loaded[i]) return std::unexpected(std::move(loaded[i].error()));
    trees.emplace(*missing[i], std::move(*loaded[i]));
  }
  // Comes after the load errors because those files precede the refused one. If the second of
  // three missing files is no script, only the first is loaded; its error is returned if it fails,
  // else the refusal.
  if (refusal) return std::unexpected(std::move(*refusal));
  return trees;
}

// Playset position order (a mod without one after all others, load order breaking ties),
// numbered from 1 after the base game, else from 0.
std::unordered_map<std::string, std::uint64_t> contributor_precedence(const InputInventory& inventory,
                                                                      const Contributors& contributors) {
  std::vector<const input::resolve::ResolvedMod*> mods;
  for (const auto& mod : inventory.mods)
    if (mod.entry.enabled) mods.push_back(&mod);
  // Two mods without a position compare equal, as do two with the same one, and the stable sort
  // then keeps their load order. Positions none, 2 and 0 come out as 0, 2, none.
  std::stable_sort(mods.begin(), mods.end(), [](const auto* a, const auto* b) {
    const auto& pa = a->entry.position;
    const auto& pb = b->entry.position;
    if (pa.has_value() != pb.has_value()) return pa.has_value();
    return pa && *pa < *pb;
  });
  std::unordered_map<std::string, std::uint64_t> precedence;
  std::uint64_t next = 0;
  if (contributors.base) precedence[*contributors.base] = next++;
  // A repeated id keeps its first rank, but the counter still advances: after a base game at 0,
  // the mods A, A, B get A = 1 and B = 3. Ranks therefore rise without having to be consecutive.
  for (const auto* mod : mods) precedence.try_emplace(mod->steam_id_text, next++);
  return precedence;
}

using game::eu4::script::parser::AstStatement;

// Every definition with its defining statement, which lives in `trees`.
struct BoundDefinitions {
  // Both lists have one entry per definition of the index, in the same order. The statement
  // pointers are valid only while the trees they were looked up in exist.
  std::vector<RuntimeDefinition> definitions;
  std::vector<const AstStatement*> statements;
};

std::expected<BoundDefinitions, std::string> bind_definitions(
    const SemanticIndex& index, const Trees& trees, const std::unordered_map<std::string, std::uint64_t>& precedence) {
  const auto& defs = index.symbol_definitions;
  // All three lists are sized up front so that each parallel task fills just the slots of its own
  // id, without locking.
  std::vector<RuntimeDefinition> bound(defs.size());
  std::vector<const AstStatement*> statements(defs.size());
  std::vector<std::optional<std::string>> errors(defs.size());
  tbb::parallel_for(std::size_t{0}, defs.size(), [&](std::size_t id) {
    const auto& d = defs[id];
    const auto tree = trees.find(Key{d.mod_id, d.path});
    if (tree == trees.end()) {
      errors[id] = fmt::format("missing verified AST for runtime definition {} {}:{}", d.mod_id, d.path, d.line);
      return;
    }
    const auto* statement = statement_at(tree->second->ast.statements, d.line, d.column);
    if (statement == nullptr) {
      errors[id] = fmt::format("runtime definition position is absent from verified AST for {} {}:{}:{}", d.mod_id,
                               d.path, d.line, d.column);
      return;
    }
    statements[id] = statement;
    const auto name = std::string(game::eu4::analysis::definition_name(d));
    const auto rank = precedence.find(d.mod_id.str());
    // The id stored here is the position in symbol_definitions; later steps use it to index the
    // statements, the statuses and the scopes. A contributor without a precedence gets 0, like the
    // base game.
    bound[id] = RuntimeDefinition{name,
                                  name,
                                  d.mod_id.str(),
                                  d.path.str(),
                                  id,
                                  d.line,
                                  d.column,
                                  rank == precedence.end() ? 0 : rank->second,
                                  is_mergeable_location(d.path),
                                  d.kind};
  });
  // Reports the first error in index order, whichever task met one first.
  for (auto& error : errors)
    if (error) return std::unexpected(std::move(*error));
  return BoundDefinitions{std::move(bound), std::move(statements)};
}

// The files the game does not load: a file at a path that a later contributor ships too (that
// one is loaded instead), and any file below a directory that a mod later in the load order
// hides with its descriptor's replace_path.
std::set<Key> hidden_files(const ContributorFiles& files, const InputInventory& inventory,
                           const std::unordered_map<std::string, std::uint64_t>& precedence) {
  // Built from all contributor files, not just those with definitions, so a file that defines
  // nothing can still replace an earlier one at its path. Ranks are the precedences, which follow
  // the playset positions.
  std::vector<game::eu4::analysis::ContributedFile> contributed;
  contributed.reserve(files.size());
  for (const auto& [key, file] : files) {
    const auto rank = precedence.find(key.first);
    contributed.push_back({key.first, key.second, rank == precedence.end() ? 0 : rank->second});
  }
  std::vector<game::eu4::analysis::ReplacedDirectory> directories;
  for (const auto& mod : inventory.mods) {
    if (!mod.entry.enabled || !mod.descriptor) continue;
    const auto rank = precedence.find(mod.steam_id_text);
    if (rank == precedence.end()) continue;
    for (const auto& directory : mod.descriptor->replace_path)
      directories.push_back({directory.as_str(), rank->second});
  }
  const game::eu4::analysis::ReplacedFiles replaced(contributed, directories);
  std::set<Key> hidden;
  for (const auto& [key, file] : files)
    if (replaced.contains(key.first, key.second)) hidden.insert(key);
  return hidden;
}

// Marks the definitions of files the game does not read.
void mark_hidden(RuntimeOverlapState& state, const std::set<Key>& hidden) {
  for (auto& d : state.definitions) d.loaded = !hidden.contains(Key{d.contributor, d.path});
}

// Within each group of one (kind, name): copies identical to the base game's definition are
// status 1; when more than one other definition remains, all of them are 2 (every one in a
// mergeable location) or 3. Only definitions the game loads count: one in a hidden file neither
// makes a mod's equal copy redundant nor overshadows anything.
// Statements are rendered only to be compared with the base game's, which few definitions need.
void assign_overlap_statuses(RuntimeOverlapState& state, std::span<const AstStatement* const> statements) {
  using game::eu4::analysis::DefinitionGroupKey;
  std::unordered_map<DefinitionGroupKey, std::vector<std::size_t>, game::eu4::analysis::DefinitionGroupKeyHash> groups;
  // Ids are added in ascending order, so the members of a group are in index order.
  for (std::size_t i = 0; i < state.definitions.size(); ++i)
    if (state.definitions[i].loaded)
      groups[DefinitionGroupKey{state.definitions[i].kind, state.definitions[i].name}].push_back(i);
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    std::vector<std::size_t> candidates;
    const RuntimeDefinition* base = nullptr;
    if (state.base_contributor) {
      // The first loaded base definition serves as the reference; any further one of the base game
      // is never compared and stays a candidate.
      for (const auto i : members)
        if (state.definitions[i].contributor == *state.base_contributor) {
          base = &state.definitions[i];
          break;
        }
    }
    const std::string base_text = base != nullptr ? render_statement(*statements[base->id]) : std::string();
    for (const auto i : members) {
      const auto& d = state.definitions[i];
      // Without a base definition nothing becomes status 1. Take a base definition, an equal copy
      // in A and a different one in B: A gets 1, while the base's and B's get 2 or 3. Were B equal
      // as well, both would get 1 and the base's, left alone, no status.
      if (base != nullptr && d.contributor != base->contributor && render_statement(*statements[d.id]) == base_text) {
        state.overlap_statuses[d.id] = 1;
        continue;
      }
      candidates.push_back(i);
    }
    if (candidates.size() < 2) continue;
    // One candidate outside the mergeable directories is enough to give the whole group status 3.
    const bool mergeable =
        std::all_of(candidates.begin(), candidates.end(), [&](auto i) { return state.definitions[i].mergeable; });
    for (const auto i : candidates) state.overlap_statuses[state.definitions[i].id] = mergeable ? 2 : 3;
  }
}

// The highest pair of precedence and id wins: precedence 2 with id 10 beats precedence 1 with id
// 40, and within one contributor the later definition wins. A name whose definitions are all
// hidden gets no winner.
void pick_winners(RuntimeOverlapState& state) {
  for (const auto& d : state.definitions) {
    if (!d.loaded) continue;
    const auto [it, fresh] = state.winners.try_emplace({d.kind, d.name}, d.id);
    if (fresh) continue;
    KELM_ASSERT(it->second < state.definitions.size(), "winner index should exist");
    const auto& winner = state.definitions[it->second];
    if (std::pair(d.precedence, d.id) > std::pair(winner.precedence, winner.id)) it->second = d.id;
  }
}

// Each declared dependency that names another playset mod, by its id or by its descriptor name.
void record_relations(RuntimeOverlapState& state, const InputInventory& inventory) {
  // The views point into the inventory and into `state.base_contributor`, so neither may change
  // while the relations are recorded.
  std::unordered_set<std::string_view> ids;
  std::unordered_map<std::string_view, std::string_view> by_name;
  for (const auto& mod : inventory.mods) {
    if (!mod.entry.enabled) continue;
    ids.insert(mod.steam_id_text);
    // When two mods share a descriptor name, the first one keeps it.
    if (mod.descriptor) by_name.try_emplace(mod.descriptor->name, mod.steam_id_text);
  }
  if (state.base_contributor) ids.insert(*state.base_contributor);
  for (const auto& mod : inventory.mods) {
    if (!mod.entry.enabled || !mod.descriptor) continue;
    for (const auto& dependency : mod.descriptor->dependencies) {
      // An id match is tried before a name match, and a dependency that matches neither is left
      // out. If a mod declares the same target twice, the later entry sets the kind of relation.
      if (ids.contains(dependency)) {
        state.relations[{mod.steam_id_text, dependency}] = ContributorRelation::ModId;
      } else if (const auto it = by_name.find(dependency); it != by_name.end()) {
        state.relations[{mod.steam_id_text, std::string(it->second)}] = ContributorRelation::DescriptorName;
      }
    }
  }
}

// A definition stands in the scope that encloses its body.
void record_scope_definitions(RuntimeOverlapState& state) {
  const auto& defs = state.index.symbol_definitions;
  for (const auto& d : state.definitions) {
    const auto body = defs[d.id].scope_id;
    // Falls back to the body's own scope when that has no parent or its id is out of range. A
    // definition whose body is scope 7 with parent 2 is listed under 2.
    auto scope = body;
    if (body < state.index.scopes.size() && state.index.scopes[body].parent) scope = *state.index.scopes[body].parent;
    state.scope_definitions[scope].push_back(d.id);
  }
}

}  // namespace

std::string base_contributor_id() { return game::eu4::base::snapshot::base_game_mod_id("eu4"); }

// Copies the mods' indexes, so the inventory stays usable afterwards, and appends them after the
// base game's. Disabled mods and those without a snapshot are skipped.
SemanticIndex merged_runtime_index(const InputInventory& inventory) {
  const auto contributors = collect_contributors(inventory);
  SemanticIndex index;
  if (inventory.base_snapshot) index = inventory.base_snapshot->to_semantic_index();
  const auto count = std::min(inventory.mods.size(), inventory.mod_snapshots.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!contributors.mods.contains(inventory.mods[i].steam_id_text) || !inventory.mod_snapshots[i]) continue;
    index.append(SemanticIndex(inventory.mod_snapshots[i]->semantic_index));
  }
  return index;
}

std::expected<RuntimeOverlapState, std::string> bind_runtime(const InputInventory& inventory) {
  return bind_runtime_with_index(inventory, merged_runtime_index(inventory));
}

// Takes ownership of the index and hands it back inside the state, so a caller that moved its
// index in gets it back only on success. It must not rely on the indexes in the mod snapshots,
// which the caller may have moved out already.
std::expected<RuntimeOverlapState, std::string> bind_runtime_with_index(const InputInventory& inventory,
                                                                        SemanticIndex index) {
  const auto contributors = collect_contributors(inventory);
  RuntimeOverlapState state;
  state.base_contributor = contributors.base;
  state.contributors = contributors.mods;
  state.index = std::move(index);

  // A set, so a file with many definitions is looked up and loaded once, in a fixed key order.
  std::set<Key> needed;
  for (const auto& d : state.index.symbol_definitions) needed.emplace(d.mod_id, d.path);
  auto files = collect_contributor_files(inventory, contributors);
  if (!files) return std::unexpected(std::move(files.error()));
  auto trees = gather_trees(inventory.semantic_snapshot_inputs, needed, *files, contributors);
  if (!trees) return std::unexpected(std::move(trees.error()));

  const auto precedence = contributor_precedence(inventory, contributors);
  auto definitions = bind_definitions(state.index, *trees, precedence);
  if (!definitions) return std::unexpected(std::move(definitions.error()));
  // Leaves the statements behind in `definitions`; they point into `trees`, so both must live
  // until the statuses are assigned.
  state.definitions = std::move(definitions->definitions);

  // Has to precede the next two steps, which leave out definitions that are not loaded.
  mark_hidden(state, hidden_files(*files, inventory, precedence));
  assign_overlap_statuses(state, definitions->statements);
  pick_winners(state);
  record_relations(state, inventory);
  record_scope_definitions(state);
  // Comes last, when the definitions and their loaded marks no longer change.
  state.index_definitions();
  return state;
}

}  // namespace kelm::check::runtime::binding
