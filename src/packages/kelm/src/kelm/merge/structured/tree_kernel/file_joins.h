#pragma once
// The tree joins that merge a file whole (event files, other script files, transformed modules)
// and the partition adapters paired with the joins.

#include <memory>

#include "kelm/merge/structured/tree_kernel/tree_join.h"
#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::structured::tree_kernel {

class EventFileJoin final : public TreeJoinProtocol {
 public:
  std::string_view kind_name() const override { return "event-file"; }
  bool merges_definitions() const override { return false; }
  std::expected<TreeJoinOutput, std::string> merge_n_way(const TreeMergeRequest& request,
                                                         std::span<const FileStatements* const> revisions,
                                                         const policy::ContentFamilyMergePolicy& policy,
                                                         std::span<const ExactSelection> selections,
                                                         const FactRecorder* recorder = nullptr) const override;
};

class ClausewitzFileJoin final : public TreeJoinProtocol {
 public:
  std::string_view kind_name() const override { return "clausewitz-file"; }
  bool merges_definitions() const override { return false; }
  std::expected<TreeJoinOutput, std::string> merge_n_way(const TreeMergeRequest& request,
                                                         std::span<const FileStatements* const> revisions,
                                                         const policy::ContentFamilyMergePolicy& policy,
                                                         std::span<const ExactSelection> selections,
                                                         const FactRecorder* recorder = nullptr) const override;
};

// The join of a module whose entities a transform identifies (interface and culture files); it is
// also its own partition adapter, which prepares whole files that carry the transform.
class TransformModuleAdapter final : public TreeJoinProtocol, public TreePartitionAdapter {
 public:
  explicit TransformModuleAdapter(std::shared_ptr<const transform::EntityTransform> transform)
      : transform_(std::move(transform)) {}
  const std::shared_ptr<const transform::EntityTransform>& transform() const { return transform_; }

  std::string_view kind_name() const override { return "transform-module"; }
  bool merges_definitions() const override { return true; }
  std::expected<TreeJoinOutput, std::string> merge_n_way(const TreeMergeRequest& request,
                                                         std::span<const FileStatements* const> revisions,
                                                         const policy::ContentFamilyMergePolicy& policy,
                                                         std::span<const ExactSelection> selections,
                                                         const FactRecorder* recorder = nullptr) const override;
  PartitionSource prepare(const FileStatements& input) const override;

 private:
  std::shared_ptr<const transform::EntityTransform> transform_;
};

// Paired with the event-file and Clausewitz-file joins.
class WholeFileAdapter final : public TreePartitionAdapter {
 public:
  PartitionSource prepare(const FileStatements& input) const override;
};

// Paired with the definition-module join: the input with its definition index.
class DefinitionModuleAdapter final : public TreePartitionAdapter {
 public:
  PartitionSource prepare(const FileStatements& input) const override;
};

}  // namespace kelm::merge::structured::tree_kernel
