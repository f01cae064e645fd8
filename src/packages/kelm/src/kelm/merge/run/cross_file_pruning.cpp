#include "kelm/merge/run/cross_file_pruning.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/address_patch/defines_leaves.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/check/overlap/merge_keys.h"

namespace kelm::merge::run {

namespace {

using game::eu4::content::ContentFamilyDescriptor;
using game::eu4::content::DedupPolicy;
using game::eu4::script::parser::AstStatement;
using input::resolve::InventoryContributor;
using model::game_path::GamePath;
namespace key_source = game::eu4::content::key_source;

constexpr std::string_view kDecisionContainerKeys[] = {"government_decisions", "province_decisions",
                                                       "religion_decisions", "country_decisions"};

bool is_decision_container(std::string_view key) {
  return std::ranges::find(kDecisionContainerKeys, key) != std::end(kDecisionContainerKeys);
}

bool names_contain(game::eu4::content::StaticNames names, std::string_view key) {
  return std::ranges::find(names, key) != names.end();
}

std::optional<std::string> first_field_text(const AstStatement& statement, std::string_view field) {
  for (const auto& entry : statement.value().items())
    if (entry.is_assignment() && entry.key() == field && entry.value().is_scalar())
      return entry.value().scalar().as_text();
  return std::nullopt;
}

// The set drops identical repeats while `count` does not: the same `a = { x = 1 }` twice gives one
// pair and a count of 2. Two different bodies under one key give two pairs, and both must be found
// elsewhere before the file can go.
struct DefinitionCollector {
  FileDefinitions& out;
  void add(std::string key, const AstStatement& statement, std::optional<std::string_view> container = std::nullopt) {
    out.definitions.emplace(std::move(key), definition_digest(statement, container));
    ++out.count;
  }
};

// One top-level statement under a source whose definitions are the top-level block assignments.
void collect_block_assignment(const AstStatement& statement, DefinitionCollector& collector) {
  if (statement.is_assignment() && statement.value().is_block())
    collector.add(std::string(statement.key()), statement);
  else
    collector.out.has_other_content = true;
}

// The key is the text of a field inside the block, not the name before it: with the field `id`, `e
// = { id = a.1 }` is filed under `a.1`. A block without that field keeps the whole file.
void collect_statement(const AstStatement& statement, const key_source::FieldValue& source,
                       DefinitionCollector& collector) {
  std::optional<std::string> text;
  if (statement.is_assignment() && statement.value().is_block()) text = first_field_text(statement, source.field);
  if (text)
    collector.add(std::move(*text), statement);
  else
    collector.out.has_other_content = true;
}

// The container name goes into the digest, so the same child under `country_decisions` and
// `province_decisions` shares a key but does not count as identical.
void collect_statement(const AstStatement& statement, const key_source::ContainerChildKey&,
                       DefinitionCollector& collector) {
  if (!statement.is_assignment() || !statement.value().is_block() || !is_decision_container(statement.key())) {
    collector.out.has_other_content = true;
    return;
  }
  for (const auto& entry : statement.value().items())
    if (entry.is_assignment() && entry.value().is_block())
      collector.add(std::string(entry.key()), entry, statement.key());
}

void collect_statement(const AstStatement& statement, const key_source::ContainerChildFieldValue& source,
                       DefinitionCollector& collector) {
  if (!statement.is_assignment()) {
    collector.out.has_other_content = true;
    return;
  }
  // Only listed containers are opened; with an empty list every assignment is a definition under
  // its own key. The digest of a child carries its container and that of a top-level statement
  // does not, so the two do not match.
  if (!source.containers.empty() && names_contain(source.containers, statement.key())) {
    if (!statement.value().is_block()) {
      collector.out.has_other_content = true;
      return;
    }
    for (const auto& entry : statement.value().items())
      if (auto key = overlap::statement_merge_key(entry, source.child_key_field, source.child_types))
        collector.add(std::move(*key), entry, statement.key());
    return;
  }
  collector.add(std::string(statement.key()), statement);
}

void collect_leaves(const game::eu4::script::ParsedScriptFile& file, DefinitionCollector& collector) {
  // Normalizing covers the file as a whole: if it fails, no leaf is recorded and the file stays.
  auto leaves = address_patch::normalize_defines_leaves(file);
  if (!leaves) {
    collector.out.has_other_content = true;
    return;
  }
  for (const auto& leaf : *leaves) collector.add(leaf.path_text, leaf.statement);
}

bool below_any(GamePath path, const std::set<std::string>& directories) {
  return std::ranges::any_of(directories, [&](const std::string& directory) {
    const auto parsed = GamePath::parse(directory);
    return parsed && path.is_under_components_ignore_case(parsed->components());
  });
}

// Also guarantees that a group's family has a merge-key source, which the parsing step
// dereferences without a check.
bool prunes_across_files(const ContentFamilyDescriptor& family) {
  const auto policy = family.capabilities.dedup_policy;
  return family.merge_key_source &&
         (policy == DedupPolicy::CrossFileOnly || policy == DedupPolicy::CrossFileAndPerEntry);
}

// The file that stays in effect for `path`: the staged output when there is one, else the base
// game's file when the game still loads it.
std::optional<InventoryContributor> kept_file(const std::filesystem::path& staging_root, std::string_view path,
                                              GamePath game_path, const CrossFilePruneInputs& inputs) {
  // An error while looking counts as no staged file. This test comes before the replaced
  // directories because those rule out only the base game's files, not staged output.
  std::error_code ec;
  if (std::filesystem::is_regular_file(game_path.to_physical(staging_root), ec))
    return InventoryContributor{.contributor = std::string(kMergedOutputContributor),
                                .root = staging_root,
                                .path = std::string(path),
                                .precedence = std::numeric_limits<std::uint64_t>::max()};
  if (below_any(game_path, inputs.replaced_directories)) return std::nullopt;
  const auto found = inputs.inventory.documents.find(std::string(path));
  if (found == inputs.inventory.documents.end()) return std::nullopt;
  // Without a staged file, records of other contributors do not count as kept, so they cannot
  // justify deleting a copy.
  for (const auto& record : found->second)
    if (record.is_base_game) return record;
  return std::nullopt;
}

// The ascending order of `kept` gives the files their numbers later, and `redundant` compares
// those numbers to choose which of two equal candidates stays.
struct FamilyGroup {
  const ContentFamilyDescriptor* family = nullptr;
  std::map<std::string, InventoryContributor> kept;  // by game path
  std::vector<std::string> candidates;                // ascending
};

// The kept files of every family that prunes across files and holds a candidate.
std::map<std::string, FamilyGroup, std::less<>> kept_files_by_family(const std::filesystem::path& staging_root,
                                                        const PathSet& candidates,
                                                        const CrossFilePruneInputs& inputs) {
  const auto& registry = game::eu4::content::families::eu4();
  std::map<std::string, FamilyGroup, std::less<>> groups;
  for (const auto& candidate : candidates) {
    const auto game_path = GamePath::parse(candidate);
    if (!game_path) continue;
    const auto* family = registry.family_for_path(*game_path);
    if (family == nullptr || !prunes_across_files(*family)) continue;
    auto& group = groups[std::string(family->id.as_str())];
    group.family = family;
    group.candidates.push_back(candidate);
  }
  if (groups.empty()) return groups;

  const auto consider = [&](std::string_view path) {
    const auto game_path = GamePath::parse(path);
    if (!game_path) return;
    const auto* family = registry.family_for_path(*game_path);
    if (family == nullptr) return;
    const auto group = groups.find(family->id.as_str());
    if (group == groups.end() || group->second.kept.contains(std::string(path))) return;
    if (auto kept = kept_file(staging_root, path, *game_path, inputs))
      group->second.kept.emplace(std::string(path), std::move(*kept));
  };
  for (const auto& [path, records] : inputs.inventory.documents) consider(path);
  for (const auto& candidate : candidates) consider(candidate);
  return groups;
}

// Each definition may be covered by a different file, but every one needs cover. If candidates 0
// and 1 hold the same single definition and no other file does, 0 finds only a higher-numbered
// candidate and stays, then 1 finds 0 and goes. The number test thus keeps the earliest copy, and
// the `removed` test stops a deleted file from vouching for a later one.
bool redundant(std::size_t file, const std::vector<FileDefinitions>& definitions,
               const std::unordered_map<std::string, std::vector<std::size_t>>& sites,
               const std::vector<bool>& is_candidate, const std::vector<bool>& removed) {
  const auto& own = definitions[file];
  // A file without definitions would pass the loop below unchecked, so it is kept here.
  if (own.has_other_content || own.count == 0) return false;
  for (const auto& definition : own.definitions) {
    const auto found = sites.find(definition.first);
    if (found == sites.end()) return false;
    // Files are numbered in path order, so a candidate numbered below this one sorts before it.
    const bool elsewhere = std::ranges::any_of(found->second, [&](std::size_t other) {
      // Sharing the key is not enough: the pair holds the digest too, so a different body under
      // the same key fails here.
      return other != file && !removed[other] && (!is_candidate[other] || other < file) &&
             definitions[other].definitions.contains(definition);
    });
    if (!elsewhere) return false;
  }
  return true;
}

std::expected<void, error::MergeError> delete_staged(const std::filesystem::path& target) {
  if (std::remove(target.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(error::MergeError::from_fs(
      platform::fs::FsError{.op = platform::fs::FsOp::Remove, .path = target, .code = errno}));
}

}  // namespace

std::string definition_digest(const AstStatement& statement, std::optional<std::string_view> container) {
  std::vector<std::uint8_t> bytes;
  if (container) {
    // The tag separates the two forms and the length marks where the name ends.
    // `country_decisions` has 17 bytes, so the input starts with 0x01, then 0x11 and seven zero
    // bytes, lowest byte first, then the name.
    bytes.push_back(0x01);
    for (int shift = 0; shift < 64; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(container->size()) >> shift));
    bytes.insert(bytes.end(), container->begin(), container->end());
  } else {
    bytes.push_back(0x02);
  }
  encode_statement(statement, bytes);
  return blake3_hex(bytes);
}

FileDefinitions file_definitions(const game::eu4::script::ParsedScriptFile& file,
                                 const game::eu4::content::MergeKeySource& source) {
  FileDefinitions out;
  DefinitionCollector collector{out};
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // Leaf paths need the whole file at once; the other sources take it statement by
        // statement.
        if constexpr (std::is_same_v<S, key_source::LeafPath>) {
          collect_leaves(file, collector);
        } else {
          for (const auto& statement : file.ast.statements) {
            // A comment is no assignment and would otherwise set the other-content flag.
            if (statement.is_comment()) continue;
            if constexpr (std::is_same_v<S, key_source::AssignmentKey> ||
                          std::is_same_v<S, key_source::ChildFieldValue>)
              collect_block_assignment(statement, collector);
            else
              collect_statement(statement, s, collector);
          }
        }
      },
      source);
  return out;
}

// Returns the deleted paths in `removed` and the rest in `remaining`, including candidates whose
// family does not prune. An error ends the run at once; files deleted before it stay deleted and
// stay in the report.
std::expected<PruneResult, error::MergeError> prune_cross_file_noops(const std::filesystem::path& staging_root,
                                                                     PathSet candidates,
                                                                     const CrossFilePruneInputs& inputs,
                                                                     model::merge::MergeReport& report) {
  PruneResult result;
  if (candidates.empty()) return result;
  for (auto& [family_id, group] : kept_files_by_family(staging_root, candidates, inputs)) {
    std::vector<const InventoryContributor*> files;
    for (const auto& [path, record] : group.kept) files.push_back(&record);

    // Parsing dominates: every kept file is read once, in parallel.
    std::vector<FileDefinitions> definitions(files.size());
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      const auto parsed = game::eu4::script::parse_script_file(files[i]->contributor, files[i]->root, files[i]->path);
      definitions[i] = file_definitions(parsed, *group.family->merge_key_source);
    });

    std::unordered_map<std::string, std::vector<std::size_t>> sites;
    std::vector<bool> is_candidate(files.size(), false);
    std::unordered_map<std::string_view, std::size_t> index_of;
    for (std::size_t i = 0; i < files.size(); ++i) {
      index_of.emplace(files[i]->path, i);
      is_candidate[i] = candidates.contains(files[i]->path);
      for (const auto& definition : definitions[i].definitions) sites[definition.first].push_back(i);
    }

    std::vector<bool> removed(files.size(), false);
    // In path order, lower candidates are settled before a later one relies on them. If 0 is a
    // base game file and candidates 1 and 2 repeat it, 1 goes because of 0, and 2 is then measured
    // against 0 alone.
    for (const auto& path : group.candidates) {
      const auto found = index_of.find(path);
      if (found == index_of.end()) continue;  // not staged after all
      const std::size_t file = found->second;
      if (!redundant(file, definitions, sites, is_candidate, removed)) continue;
      // This path already parsed when the groups were built, so the result is used unchecked.
      const auto game_path = GamePath::parse(path);
      if (auto deleted = delete_staged(game_path->to_physical(staging_root)); !deleted)
        return std::unexpected(std::move(deleted).error());
      removed[file] = true;
      // The loop walks the group's own list, so erasing from the set does not disturb it.
      candidates.erase(path);
      result.removed.insert(path);
      report.handler_resolutions.push_back(
          {path, "cross_file_noop_skipped", std::nullopt,
           fmt::format("all merge keys are already defined identically in another kept file in the {} namespace",
                       family_id)});
    }
  }
  result.remaining = std::move(candidates);
  return result;
}

}  // namespace kelm::merge::run
