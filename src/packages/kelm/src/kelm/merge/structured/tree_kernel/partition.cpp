/*
 * Cuts a merge input into partitions and lowers one at a time into a normalized tree.
 * index_definitions groups statements by key, partition_keys chooses between definition keys and
 * the whole file, and normalize_partition does the lowering. lower_partition and
 * normalize_partition_isolated both go through it and differ in whether the fraction table is
 * kept. The index holds pointers into the file, so the file must stay alive and its statements
 * unmoved while the index is in use.
 */
#include "kelm/merge/structured/tree_kernel/partition.h"

#include <fmt/format.h>

#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/util/debug_quoted.h"

namespace kelm::merge::structured::tree_kernel {

using game::eu4::script::parser::AstStatement;
using kernel::tree::AstAdapterError;
using kernel::tree::NormalizedTree;

std::string display(const PartitionKey& key) {
  return key.is_file() ? std::string("File") : fmt::format("Definition({})", util::debug_quoted(key.name));
}

// For `a = 1`, `b = 2`, `a = 3` the entry for a holds the first and third statements. Statements
// that are neither assignments nor items are left out.
DefinitionIndex index_definitions(const FileStatements& file) {
  DefinitionIndex index{.file = &file};
  for (const AstStatement& s : file.statements) {
    if (s.is_assignment()) {
      // Looks up before inserting, so a string is built only for a key not seen yet.
      auto it = index.definitions.find(s.key());
      if (it == index.definitions.end()) it = index.definitions.emplace(std::string(s.key()), std::vector<const AstStatement*>{}).first;
      it->second.push_back(&s);
    } else if (s.is_item()) {
      index.has_loose_items = true;
    }
  }
  return index;
}

FileStatements definition_statements(const DefinitionIndex& index, std::string_view key) {
  FileStatements out{index.file->path, {}};
  // An unknown key is no error but gives an empty list. This is expected, since partition_keys
  // also returns keys that only one of the two sources has.
  if (const auto it = index.definitions.find(key); it != index.definitions.end()) {
    out.statements.reserve(it->second.size());
    for (const AstStatement* s : it->second) out.statements.push_back(*s);
  }
  return out;
}

std::vector<PartitionKey> partition_keys(const PartitionSource& baseline, const PartitionSource& node) {
  // A source without an index, or with one loose item, makes both sources fall back to the whole
  // file, so they are compared over the same partitions.
  const auto pure = [](const PartitionSource& s) { return s.definitions && !s.definitions->has_loose_items; };
  if (!pure(baseline) || !pure(node)) return {PartitionKey::file()};
  std::vector<PartitionKey> keys;
  const auto& a = baseline.definitions->definitions;
  const auto& b = node.definitions->definitions;
  auto i = a.begin();
  auto j = b.begin();
  // Walks two sorted maps in step, taking the smaller key each time: {a, c} and {b, c} give a, b,
  // c. The end checks come first so that no finished iterator is read.
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      keys.push_back(PartitionKey::definition(i++->first));
    } else if (i == a.end() || j->first < i->first) {
      keys.push_back(PartitionKey::definition(j++->first));
    } else {
      // A shared key is added once and both sides advance; advancing one would add it again.
      keys.push_back(PartitionKey::definition(i->first));
      ++i;
      ++j;
    }
  }
  return keys;
}

std::expected<NormalizedTree, AstAdapterError> normalize_partition(const PartitionSource& source,
                                                                   const PartitionKey& key,
                                                                   const policy::ContentFamilyMergePolicy& policy,
                                                                   numeric::FractionDigitTable& fraction_digits) {
  // Only the whole-file route hands over the source's transform; the definition route below passes
  // null.
  if (key.is_file()) return merge::normalize_file_input(*source.file, policy.policies(), source.adapter, fraction_digits);
  if (!source.definitions)
    return std::unexpected(AstAdapterError::invalid_tree("file adapter cannot normalize a definition partition"));
  // Trivia is attached to the extracted statements alone, so the partition is prepared as a small
  // file of its own.
  trivia::FileWithTrivia partition = trivia::attach_file_trivia(definition_statements(*source.definitions, key.name));
  const FileStatements file{std::move(partition.path), std::move(partition.statements)};
  return merge::normalize_file_input(file, policy.policies(), nullptr, fraction_digits);
}

std::expected<SharedPartition, AstAdapterError> lower_partition(const PartitionSource& source, const PartitionKey& key,
                                                               const policy::ContentFamilyMergePolicy& policy) {
  NormalizedPartition lowered;
  // Fills the table stored beside the tree, so the widths stay with the numbers they came from
  // when the pair is shared.
  auto tree = normalize_partition(source, key, policy, lowered.fraction_digits);
  if (!tree) return std::unexpected(std::move(tree.error()));
  lowered.tree = std::move(*tree);
  return std::make_shared<const NormalizedPartition>(std::move(lowered));
}

std::expected<NormalizedTree, AstAdapterError> normalize_partition_isolated(
    const PartitionSource& source, const PartitionKey& key, const policy::ContentFamilyMergePolicy& policy) {
  // Discarded on return, which suits callers such as rebuild_file_lineage that keep just the tree.
  numeric::FractionDigitTable fraction_digits;
  return normalize_partition(source, key, policy, fraction_digits);
}

}  // namespace kelm::merge::structured::tree_kernel
