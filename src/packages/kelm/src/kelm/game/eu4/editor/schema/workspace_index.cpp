/*
 * Builds the index by reading the sources in parallel and then merging what they gave on one
 * thread. A file's path first selects the complex enums and root types that concern it, and it is
 * parsed only when there are some. Enum values come from matching name patterns against the
 * statements, instance names from the file stem or from collected definitions. Findings carry pack
 * positions until the merge, which turns them into names and builds the hashed lookups last, from
 * the finished value lists.
 */
#include "kelm/game/eu4/editor/schema/workspace_index.h"

#include "kelm/game/eu4/editor/schema/definition_entries.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"

#include <tbb/parallel_for.h>

#include <array>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::compile::CompiledComplexEnum;
using game::schema::compile::CompiledRoot;
using game::schema::compile::CompiledRuleField;
using game::schema::compile::CompiledRuleValue;
using game::schema::query::CwtQuery;
using script::parser::AstStatement;
using Names = std::set<std::string, std::less<>>;

constexpr std::string_view kEnumName = "enum_name";

// The rule value lets a scalar name a value of the enum.
bool name_like(const CompiledRuleValue& value) {
  static constexpr std::array<std::string_view, 6> kTypes = {kEnumName,      "any",          "scalar",
                                                             "localisation", "localization", "localisation_synced"};
  return !value.is_block() && std::find(kTypes.begin(), kTypes.end(), value.text) != kTypes.end();
}

void insert_text(Names& out, std::string_view text) {
  if (!text.empty()) out.emplace(text);
}

// One level of statements against the fields of a name pattern; nested rule blocks follow the
// statements' blocks of the same key.
void apply_name_pattern(std::span<const CompiledRuleField> pattern, std::span<const AstStatement> statements,
                        Names& out) {
  for (const auto& rule : pattern) {
    // As a rule key this word stands for any statement key, so every statement of the level is
    // tried, where other rule keys must equal the statement's key.
    if (rule.key == kEnumName) {
      for (const auto& s : statements) {
        if (s.is_comment()) continue;
        const auto& value = s.value();
        if (s.is_assignment() && value.is_block()) {
          // A key that opens a block counts only if the rule's value is this same word: `foo = {
          // }` gives foo under `enum_name = enum_name` but nothing under `enum_name = scalar`,
          // which still takes foo from `foo = 1`.
          if (rule.value.text == kEnumName && !rule.value.is_block()) insert_text(out, s.key());
        } else if (value.is_scalar() && name_like(rule.value)) {
          // An assignment gives its key and a bare list item its own text, so `{ a b }` gives a
          // and b.
          insert_text(out, s.is_assignment() ? std::string(s.key()) : value.scalar().as_text());
        }
      }
      continue;
    }
    // Under a fixed key the name is the value: the rule `name = enum_name` takes foo from `name =
    // foo`. A statement whose shape differs from the rule's, block against scalar, gives nothing.
    for (const auto& s : statements) {
      if (!s.is_assignment() || s.key() != rule.key) continue;
      if (rule.value.is_block() && s.value().is_block())
        apply_name_pattern(rule.value.fields, s.value().items(), out);
      else if (!rule.value.is_block() && s.value().is_scalar() && name_like(rule.value))
        insert_text(out, s.value().scalar().as_text());
    }
  }
}

// Every level of the tree, each on its own.
void apply_name_pattern_at_every_depth(std::span<const CompiledRuleField> pattern,
                                       std::span<const AstStatement> statements, Names& out) {
  // The whole pattern is tried afresh inside each nested block, keyed or not; a name met at
  // several depths is kept once by the set.
  apply_name_pattern(pattern, statements, out);
  for (const auto& s : statements)
    if (!s.is_comment() && s.value().is_block()) apply_name_pattern_at_every_depth(pattern, s.value().items(), out);
}

bool enum_matches_path(const CompiledComplexEnum& e, model::game_path::GamePath path) {
  // An enum without a path matches no file and so gets no values.
  if (!e.path) return false;
  const auto file = e.path_file ? std::optional<std::string_view>(*e.path_file) : std::nullopt;
  return e.path->match_depth(file, path).matched;
}

std::vector<std::string> instance_names(const CompiledRoot& root, std::span<const AstStatement> statements,
                                        model::game_path::GamePath path) {
  // Here the file itself is the instance, so its statements are not looked at.
  if (root.type_per_file) {
    if (path.file_stem().empty()) return {};
    return {std::string(path.file_stem())};
  }
  std::vector<std::string> names;
  for (auto& entry : collect_by_key_path(root, statements, root.skip_root_key, {}, path)) {
    // The filter tests the innermost key of the entry's path, so with a filter set an entry that
    // has no keys is dropped.
    if (root.type_key_filter && (entry.key_path.empty() || !root.type_key_filter->matches(entry.key_path.back())))
      continue;
    if (entry.name && !entry.name->text.empty()) names.push_back(std::move(entry.name->text));
  }
  return names;
}

// What one file gives: values per complex enum and names per root type, by pack position.
struct FileFindings {
  std::vector<std::pair<std::size_t, Names>> enum_values;
  std::vector<std::pair<std::size_t, std::vector<std::string>>> instances;
};

FileFindings read_file(const CwtQuery& query, const WorkspaceSource& source) {
  FileFindings found;
  const auto& pack = query.pack();
  std::vector<std::size_t> enums;
  for (std::size_t i = 0; i < pack.complex_enums.size(); ++i)
    if (enum_matches_path(pack.complex_enums[i], source.path)) enums.push_back(i);
  const auto roots = query.roots_for_path(source.path);
  if (enums.empty() && roots.empty()) return found;

  const auto [parsed, parse_diagnostics] = script::parse_cache::parse_clausewitz_for_path(source.path.as_str(), source.text);
  for (const auto i : enums) {
    const auto& e = pack.complex_enums[i];
    Names values;
    if (e.start_from_root)
      apply_name_pattern(e.structure, parsed.statements, values);
    else
      apply_name_pattern_at_every_depth(e.structure, parsed.statements, values);
    // Leaving out empty sets helps keep the index free of enums without values.
    if (!values.empty()) found.enum_values.emplace_back(i, std::move(values));
  }
  // Recorded even when no names were found, so the merge still creates the type's entry with an
  // empty set.
  for (const auto i : roots)
    found.instances.emplace_back(i, instance_names(pack.roots[i], parsed.statements, source.path));
  return found;
}

}  // namespace

TypeInstanceIndex build_type_instance_index(const CwtQuery& query, std::span<const WorkspaceSource> sources) {
  std::vector<FileFindings> per_file(sources.size());
  // The slots exist beforehand and each task writes only its own, so the tasks need no lock for
  // their results.
  tbb::parallel_for(std::size_t{0}, sources.size(),
                    [&](std::size_t i) { per_file[i] = read_file(query, sources[i]); });

  const auto& pack = query.pack();
  TypeInstanceIndex index;
  // One set per pack position rather than per name, so enums that share a name are not mixed. Root
  // types differ: roots with the same name add to one set.
  std::vector<Names> enum_values(pack.complex_enums.size());
  for (auto& file : per_file) {
    // Moves over the values not yet present; duplicates stay behind in the file's set.
    for (auto& [i, values] : file.enum_values) enum_values[i].merge(values);
    for (auto& [i, names] : file.instances) {
      auto& set = index.type_instances[pack.roots[i].name];
      for (auto& name : names) set.insert(std::move(name));
    }
  }
  // In pack order, so that a later enum of one name replaces an earlier one.
  for (std::size_t i = 0; i < enum_values.size(); ++i)
    if (!enum_values[i].empty())
      index.complex_enum_values[pack.complex_enums[i].name] =
          std::vector<std::string>(enum_values[i].begin(), enum_values[i].end());
  // Runs after any replacement by name, because a lookup stores positions in the final list and
  // would point at wrong values if that list changed later.
  for (const auto& [name, values] : index.complex_enum_values)
    index.complex_enum_lookups.emplace(name, TokenWiseLookup(values));
  return index;
}

}  // namespace kelm::game::eu4::editor::schema
