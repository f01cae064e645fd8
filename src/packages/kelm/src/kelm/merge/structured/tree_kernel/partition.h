#pragma once
// Partitions of a merge input: the whole file, or one top-level definition of a module. A
// partition source is one input as a tree join's adapter prepared it; the keys two sources have in
// common say which partitions lineage and conflict candidates look at, and a partition is lowered
// on its own into a normalized tree.

#include <compare>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/ast_adapter_error.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/numeric/fraction_digits.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/trivia/file_trivia.h"
#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::structured::tree_kernel {

using trivia::FileStatements;

// The whole file, or the top-level definition named by its assignment key. `File` orders first.
struct PartitionKey {
  enum class Kind : std::uint8_t { File = 0, Definition = 1 };
  Kind kind = Kind::File;
  std::string name;  // empty for `File`

  static PartitionKey file() { return {}; }
  static PartitionKey definition(std::string name) { return {Kind::Definition, std::move(name)}; }
  bool is_file() const { return kind == Kind::File; }
  friend auto operator<=>(const PartitionKey&, const PartitionKey&) = default;
};

// As messages show it: File, or Definition("name") with the name escaped.
std::string display(const PartitionKey& key);

// The top-level definitions of one file. Points into `file`, which must outlive the index.
struct DefinitionIndex {
  const FileStatements* file = nullptr;
  // Assignments by key, in file order.
  std::map<std::string, std::vector<const game::eu4::script::parser::AstStatement*>, std::less<>> definitions;
  // A bare value at the top level: the file is no pure list of definitions.
  bool has_loose_items = false;
};

// One merge input as an adapter prepared it. Points into the input, which must outlive it.
struct PartitionSource {
  // The transform of a transform-module join, consulted when the whole file is lowered.
  std::shared_ptr<const transform::EntityTransform> adapter;
  const FileStatements* file = nullptr;
  // Absent for a file-adapter source, which can only be lowered whole.
  std::optional<DefinitionIndex> definitions;
};

DefinitionIndex index_definitions(const FileStatements& file);

// A partition as lowered alone, with the fraction widths its numbers lost.
struct NormalizedPartition {
  kernel::tree::NormalizedTree tree;
  numeric::FractionDigitTable fraction_digits;
};
// Lowered partitions never change once built, so whoever lowered one shares it.
using SharedPartition = std::shared_ptr<const NormalizedPartition>;

// Copies of the statements filed under `key`, in file order, under a copy of the file's path.
FileStatements definition_statements(const DefinitionIndex& index, std::string_view key);

// Every definition key of two pure definition modules, in byte order; otherwise the whole file.
std::vector<PartitionKey> partition_keys(const PartitionSource& baseline, const PartitionSource& node);

// The partition lowered alone; a definition the source lacks lowers to an empty file. The widths
// that numeric normalisation takes out of its numbers go into `fraction_digits`.
std::expected<kernel::tree::NormalizedTree, kernel::tree::AstAdapterError> normalize_partition(
    const PartitionSource& source, const PartitionKey& key, const policy::ContentFamilyMergePolicy& policy,
    numeric::FractionDigitTable& fraction_digits);

// The same with a table of its own, kept beside the tree.
std::expected<SharedPartition, kernel::tree::AstAdapterError> lower_partition(const PartitionSource& source,
                                                                             const PartitionKey& key,
                                                                             const policy::ContentFamilyMergePolicy& policy);

// The same with a table of its own, dropped after the call.
std::expected<kernel::tree::NormalizedTree, kernel::tree::AstAdapterError> normalize_partition_isolated(
    const PartitionSource& source, const PartitionKey& key, const policy::ContentFamilyMergePolicy& policy);

}  // namespace kelm::merge::structured::tree_kernel
