#pragma once
// The merge policies every content family carries: how its definitions are keyed, and how the
// structured merge reconciles scalars, lists, blocks and removals in its files.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelm::game::eu4::content {

// Static texts (keys, field names, GUI element names) live as long as the process.
using StaticNames = std::span<const std::string_view>;

namespace key_source {
// The key of each top-level assignment is its merge key.
struct AssignmentKey {
  friend bool operator==(const AssignmentKey&, const AssignmentKey&) = default;
};
// Each top-level block is keyed by the value of its child `field` (for example `id`).
struct FieldValue {
  std::string_view field;
  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};
// The four top-level containers of a decisions file.
inline constexpr std::array<std::string_view, 4> kDecisionContainers = {"country_decisions", "province_decisions",
                                                                       "religion_decisions", "government_decisions"};
// The children of the four decision containers are the definitions, keyed by their keys.
struct ContainerChildKey {
  friend bool operator==(const ContainerChildKey&, const ContainerChildKey&) = default;
};
// Inside the named top-level containers, each child whose key is one of `child_types` is keyed
// "{key}:{value of child_key_field}".
struct ContainerChildFieldValue {
  StaticNames containers;
  std::string_view child_key_field;
  StaticNames child_types;
  friend bool operator==(const ContainerChildFieldValue& a, const ContainerChildFieldValue& b);
};
// Each block whose key is one of `child_types` is keyed by the value of its `child_key_field`.
struct ChildFieldValue {
  std::string_view child_key_field;
  StaticNames child_types;
  friend bool operator==(const ChildFieldValue& a, const ChildFieldValue& b);
};
// Each leaf assignment is keyed by its whole key path (the defines files).
struct LeafPath {
  friend bool operator==(const LeafPath&, const LeafPath&) = default;
};
}  // namespace key_source

using MergeKeySource = std::variant<key_source::AssignmentKey, key_source::FieldValue, key_source::ContainerChildKey,
                                    key_source::ContainerChildFieldValue, key_source::ChildFieldValue,
                                    key_source::LeafPath>;

enum class ConflictPolicy { Rename, MergeLeaf, LastWriter, BooleanOr };
enum class ScalarMergePolicy { Conflict, Sum, Avg, Max, Min, LastWriter, CoordinateFirstWriter, GuiWidget };
enum class ListMergePolicy { Union, UnionWithRename, OrderedUnion, Replace };
enum class OneSidedRemovalPolicy { Remove, PreserveIfParentSurvives, PreserveAdditiveStructure, PreserveBooleanAlternatives };
enum class BlockMergePolicy { Recursive, Replace };
enum class BooleanMergePolicy { And, Or, Replace };
enum class DivergentBlockPolicy { LastWriter, BooleanOr, Union, Recurse };
enum class NamedContainerPolicy { Conflict, SuffixRename, OverlayWins, ScrollStack };
enum class NestedInsertionPolicy { MatchByKey, SourceIsolatedAppend };
enum class DedupPolicy { None, PerEntryOnly, CrossFileOnly, CrossFileAndPerEntry };

// A reducer for scalars whose key path ends with `path_suffix`; the longest matching suffix
// wins, and of equally long ones the earlier rule.
struct ScalarReducerRule {
  std::vector<std::string_view> path_suffix;
  ScalarMergePolicy reducer = ScalarMergePolicy::Conflict;
  friend bool operator==(const ScalarReducerRule&, const ScalarReducerRule&) = default;
};

struct MergePolicies {
  MergeKeySource merge_key_source = key_source::AssignmentKey{};
  MergeKeySource nested_merge_key_source = key_source::AssignmentKey{};
  NestedInsertionPolicy nested_insertion = NestedInsertionPolicy::MatchByKey;
  ScalarMergePolicy scalar = ScalarMergePolicy::Conflict;
  std::vector<ScalarReducerRule> scalar_reducer_rules;
  ListMergePolicy list = ListMergePolicy::Union;
  OneSidedRemovalPolicy one_sided_removal = OneSidedRemovalPolicy::Remove;
  BlockMergePolicy block = BlockMergePolicy::Recursive;
  BooleanMergePolicy boolean = BooleanMergePolicy::Or;
  DivergentBlockPolicy divergent_block = DivergentBlockPolicy::Recurse;
  // (block key, policy) in place of `divergent_block`; the first equal key applies.
  std::vector<std::pair<std::string_view, DivergentBlockPolicy>> divergent_block_rules;
  NamedContainerPolicy named_container = NamedContainerPolicy::Conflict;
  bool edit_wins_over_remove = false;

  friend bool operator==(const MergePolicies&, const MergePolicies&) = default;
};

enum class DefinitionKey { AssignmentKey };
enum class FileOrder { NormalizedPathAscending };
enum class DuplicateDefinitionsPolicy { LaterDefinitionWins, PreserveAll };
enum class DefinitionOutputMode { Overlay, ReplaceNamespace };

// How the files of a definition-module family are merged into one output file.
struct DefinitionModulePolicy {
  DefinitionKey definition_key = DefinitionKey::AssignmentKey;
  FileOrder file_order = FileOrder::NormalizedPathAscending;
  DuplicateDefinitionsPolicy duplicate_definitions = DuplicateDefinitionsPolicy::LaterDefinitionWins;
  std::string_view output_path;       // game path of the one output file
  std::string_view namespace_prefix;  // directory whose definitions form the module
  DefinitionOutputMode output_mode = DefinitionOutputMode::Overlay;
  std::uint32_t policy_version = 0;

  friend bool operator==(const DefinitionModulePolicy&, const DefinitionModulePolicy&) = default;
};

}  // namespace kelm::game::eu4::content
