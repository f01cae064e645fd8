#pragma once
// The tree join of a definition module: a file whose top level is a list of named definitions.
// The base and every revision are cut into one partition per definition key; definitions no
// revision changed are copied through, and only the changed ones go through the per-file merge,
// each with the conflict choices made inside it. A file with a bare value at its top level is
// merged whole.
//
// Writes "[tree-module]" after every join and, in modules of more than 19 definitions, about ten
// "[structured-module]" progress lines to standard error, each line in one write.

#include "kelm/merge/structured/tree_kernel/tree_join.h"

namespace kelm::merge::structured::definition_module {

class DefinitionModuleJoin final : public tree_kernel::TreeJoinProtocol {
 public:
  std::string_view kind_name() const override { return "definition-module"; }
  bool merges_definitions() const override { return true; }
  std::expected<tree_kernel::TreeJoinOutput, std::string> merge_n_way(
      const tree_kernel::TreeMergeRequest& request, std::span<const tree_kernel::FileStatements* const> revisions,
      const policy::ContentFamilyMergePolicy& policy,
      std::span<const tree_kernel::ExactSelection> selections,
      const tree_kernel::FactRecorder* recorder = nullptr) const override;
};

}  // namespace kelm::merge::structured::definition_module
