/*
 * Finds the merge keys that several mods define within one content family. group_files_by_family
 * sorts inventory paths into families, index_merge_keys parses each contributor's copy and passes
 * its top-level statements to file_merge_keys, and collect_overlapping_keys keeps the keys that
 * two or more mods share. What counts as a key depends on the MergeKeySource variant that
 * file_merge_keys visits. Parsing runs in parallel and indexing afterwards on one thread, so the
 * sites of a key follow path order, then contributor order.
 */
#include "kelm/check/overlap/merge_keys.h"

#include <algorithm>
#include <array>
#include <set>
#include <type_traits>

#include <tbb/parallel_for.h>

#include "kelm/game/eu4/script/script_file_reading.h"

namespace kelm::merge::overlap {
namespace {

using game::eu4::script::parser::AstStatement;
namespace key_source = game::eu4::content::key_source;

using game::eu4::content::key_source::kDecisionContainers;

bool contains(game::eu4::content::StaticNames names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

bool is_block_assignment(const AstStatement& statement) {
  return statement.is_assignment() && statement.value().is_block();
}

// The text of the first assignment of `field` in a block whose value is a scalar: a block
// named like the field (`name = { ... }`) does not hide a `name = x` after it.
std::optional<std::string> field_text(const AstStatement& statement, std::string_view field) {
  for (const auto& entry : statement.value().items())
    if (entry.is_assignment() && entry.key() == field && entry.value().is_scalar())
      return entry.value().scalar().as_text();
  return std::nullopt;
}

// Takes the keys one level down, inside the kDecisionContainers blocks: of `a = { ... }` and `b =
// 1` in such a block only `a` is a key. The unnamed parameter only selects this overload for the
// visitor in file_merge_keys.
void append_keys(std::span<const AstStatement> statements, const key_source::ContainerChildKey&,
                 std::vector<std::string>& keys) {
  for (const auto& container : statements) {
    if (!is_block_assignment(container)) continue;
    if (std::find(kDecisionContainers.begin(), kDecisionContainers.end(), container.key()) == kDecisionContainers.end())
      continue;
    for (const auto& entry : container.value().items())
      if (is_block_assignment(entry)) keys.emplace_back(entry.key());
  }
}

// Mixes two levels: an assignment outside the named containers gives its own key, while a
// container gives no key itself but one for each child assignment, built by statement_merge_key.
// An empty container list makes each top-level assignment its own key.
void append_keys(std::span<const AstStatement> statements, const key_source::ContainerChildFieldValue& source,
                 std::vector<std::string>& keys) {
  for (const auto& statement : statements) {
    if (!statement.is_assignment()) continue;
    if (source.containers.empty() || !contains(source.containers, statement.key())) {
      keys.emplace_back(statement.key());
      continue;
    }
    for (const auto& entry : statement.value().items())
      if (auto key = statement_merge_key(entry, source.child_key_field, source.child_types)) keys.push_back(std::move(*key));
  }
}

}  // namespace

std::vector<std::string> block_assignment_keys(std::span<const AstStatement> statements) {
  std::vector<std::string> keys;
  for (const auto& statement : statements)
    if (is_block_assignment(statement)) keys.emplace_back(statement.key());
  return keys;
}

std::vector<std::string> child_field_values(std::span<const AstStatement> statements, std::string_view field) {
  std::vector<std::string> values;
  for (const auto& statement : statements) {
    if (!is_block_assignment(statement)) continue;
    if (auto text = field_text(statement, field)) values.push_back(std::move(*text));
  }
  return values;
}

std::optional<std::string> statement_merge_key(const AstStatement& statement, std::string_view field,
                                               game::eu4::content::StaticNames keys) {
  if (!statement.is_assignment()) return std::nullopt;
  std::string key(statement.key());
  // An empty `keys` lets the field count for every statement. With field `name` and keys
  // {`window`}, `window = { name = a }` gives `window:a`, `window = { x = 1 }` gives `window`, and
  // `icon = { name = a }` gives `icon`.
  if (!keys.empty() && !contains(keys, statement.key())) return key;
  if (statement.value().is_block())
    if (auto text = field_text(statement, field)) return key + ":" + *text;
  return key;
}

std::map<std::string, FamilyFiles> group_files_by_family(
    const InventoryDocuments& files, const game::eu4::content::families::ContentFamilyRegistry& registry) {
  std::map<std::string, FamilyFiles> groups;
  for (const auto& [path, records] : files) {
    auto game_path = model::game_path::GamePath::parse(path);
    // A path that does not parse as a game path is dropped, like one that no family claims.
    if (!game_path) continue;
    const auto* family = registry.family_for_path(*game_path);
    if (family == nullptr) continue;
    groups[std::string(family->id.as_str())].emplace(path, records);
  }
  return groups;
}

std::vector<std::string> file_merge_keys(std::span<const AstStatement> statements,
                                         const game::eu4::content::MergeKeySource& source) {
  std::vector<std::string> keys;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // ChildFieldValue is treated like AssignmentKey here: the key is that of the outer block,
        // and the child's field is not read.
        if constexpr (std::is_same_v<S, key_source::AssignmentKey> || std::is_same_v<S, key_source::ChildFieldValue>) {
          keys = block_assignment_keys(statements);
        } else if constexpr (std::is_same_v<S, key_source::FieldValue>) {
          keys = child_field_values(statements, s.field);
        } else if constexpr (std::is_same_v<S, key_source::LeafPath>) {
          // Leaf paths come from the address-patch normalisation of defines files, which the
          // overlap of scripted effects and triggers never asks for.
        } else {
          // The remaining alternatives are resolved by overload, so a new kind of source needs its
          // own append_keys or a branch above before this compiles.
          append_keys(statements, s, keys);
        }
      },
      source);
  return keys;
}

MergeKeyIndex index_merge_keys(std::string_view family_id, const game::eu4::content::MergeKeySource& source,
                               const FamilyFiles& files) {
  // Flattens the files into one list so that a plain index names both a record and its result
  // slot. The pointers lead into `files`, which is not changed while they are in use.
  std::vector<const InventoryContributor*> records;
  for (const auto& [path, contributors] : files)
    for (const auto& record : contributors) records.push_back(&record);

  // Parsing dominates; keys are gathered per record in parallel and indexed in order.
  std::vector<std::vector<std::string>> keys(records.size());
  // Each task writes only keys[i], and the outer vector is sized beforehand, so no lock is needed.
  // The keys are owned strings and outlive the parsed tree, which is dropped at the end of the
  // task.
  tbb::parallel_for(std::size_t{0}, records.size(), [&](std::size_t i) {
    const auto& record = *records[i];
    auto parsed = game::eu4::script::parse_script_file(record.contributor, record.root, record.path);
    keys[i] = file_merge_keys(parsed.ast.statements, source);
  });

  MergeKeyIndex index{std::string(family_id), {}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = *records[i];
    // A key repeated in one file gives several equal sites; collect_overlapping_keys counts
    // distinct mods, so repeats alone do not make an overlap.
    for (auto& key : keys[i])
      index.sites[std::move(key)].push_back(
          DefinitionSite{record.contributor, record.path, record.precedence, record.is_base_game});
  }
  return index;
}

std::vector<OverlapEntry> collect_overlapping_keys(const MergeKeyIndex& index) {
  std::vector<OverlapEntry> entries;
  for (const auto& [key, sites] : index.sites) {
    // The views point into `index`, which outlives the set. Sites from the base game, mod A and
    // mod A again count as one mod and give no entry; with a site from mod B the count is two, and
    // the entry carries all four sites.
    std::set<std::string_view> mods;
    for (const auto& site : sites)
      if (!site.is_base_game) mods.insert(site.mod_id);
    if (mods.size() > 1) entries.push_back(OverlapEntry{key, index.family_id, sites});
  }
  return entries;
}

}  // namespace kelm::merge::overlap
