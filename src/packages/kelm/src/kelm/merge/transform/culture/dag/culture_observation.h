#pragma once
// The culture protocol of the dependency-ordered pipeline over one culture module: every mod's
// catalogue is recorded against the catalogue of the document it is layered on, and parents
// are joined under the correspondence of what was observed before them.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/tree_kernel/tree_join.h"
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"

namespace kelm::merge::transform::culture::dag {

// Mod id -> its reviewed renames (source culture -> target culture).
using ReviewedCultureMapping = std::map<std::string, game::eu4::cultures::CultureMapping, std::less<>>;

// One mod's catalogue against the one it is layered on.
struct CultureDagObservation {
  game::eu4::cultures::CultureCatalog parent;  // filtered for a replacing mod
  game::eu4::cultures::CultureCatalog child;
  game::eu4::cultures::CultureMapping renames;  // the mod's reviewed renames, empty without any
  std::string mod;
};

// The pipeline's value is the effective culture module document at a point of the mod graph.
using CultureDocumentState = game::eu4::script::ParsedScriptFile;

// The N-way merge of an intermediate join: the request, its revisions' inputs in request order,
// the correspondence as entity transform and the family's policies.
using CultureIntermediateMerge = std::function<std::expected<structured::tree_kernel::TreeJoinOutput, std::string>(
    const structured::tree_kernel::TreeMergeRequest&, std::span<const structured::tree_kernel::FileStatements* const>,
    std::shared_ptr<const correspondence::CultureCorrespondence>, const game::eu4::content::MergePolicies&)>;

// The transform-module join's N-way merge.
std::expected<structured::tree_kernel::TreeJoinOutput, std::string> transform_module_merge(
    const structured::tree_kernel::TreeMergeRequest& request,
    std::span<const structured::tree_kernel::FileStatements* const> revisions,
    std::shared_ptr<const correspondence::CultureCorrespondence> correspondence,
    const game::eu4::content::MergePolicies& policies);

class CultureObservation final : public planning::dag_pipeline::DagProtocol<CultureDocumentState> {
 public:
  CultureObservation(game::eu4::cultures::CultureCatalog parent_catalog,
                     const game::eu4::content::MergePolicies& merge_policies, const ReviewedCultureMapping& reviewed,
                     CultureIntermediateMerge merge = transform_module_merge)
      : parent_catalog_(std::move(parent_catalog)),
        merge_policies_(&merge_policies),
        reviewed_(&reviewed),
        merge_(std::move(merge)) {}

  // The mod's own statements under the parent's path, after its observation is recorded.
  std::expected<CultureDocumentState, std::string> effective_node(
      planning::dag_pipeline::EffectiveNodeInput<CultureDocumentState> input) const override;
  // A final join checks the replacing tips and gives the base back; an intermediate one merges
  // the parents under the correspondence observed so far.
  std::expected<CultureDocumentState, std::string> join(
      planning::dag_pipeline::DagJoinInput<CultureDocumentState> input) const override;

  const game::eu4::cultures::CultureCatalog& parent_catalog() const { return parent_catalog_; }
  const std::vector<CultureDagObservation>& observations() const { return observations_; }

 private:
  game::eu4::cultures::CultureCatalog parent_catalog_;
  const game::eu4::content::MergePolicies* merge_policies_;
  const ReviewedCultureMapping* reviewed_;
  CultureIntermediateMerge merge_;
  // The pipeline calls one operation at a time and `effective_node` only appends.
  mutable std::vector<CultureDagObservation> observations_;
};

}  // namespace kelm::merge::transform::culture::dag
