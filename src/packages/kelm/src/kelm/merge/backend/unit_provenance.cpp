/*
 * Adds provenance tooltips to a unit's merged statements. The statements are moved through two
 * passes in turn, the GUI pass first, and both work from one lineage view and one normalization
 * context. Either pass can fail, and its message is then returned at once; otherwise the
 * localisation entries of both end up in one result.
 */
#include "kelm/merge/backend/unit_provenance.h"

#include <string_view>
#include <utility>

#include "kelm/merge/output/materialize/gui_provenance.h"
#include "kelm/merge/output/materialize/provenance_lineage.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::backend {

namespace materialize = output::materialize;
using structured::tree_kernel::VanillaBaseRequirement;

namespace {

// A cheap look at the path before the lineage view is built; each pass checks its own paths.
bool read_by_provenance_passes(std::string_view path) {
  // Has to let through every path that either pass handles: a path refused here comes back without
  // tooltips and without an error.
  return path.starts_with("common/diplomatic_actions/") || path.ends_with(".gui");
}

materialize::VanillaBaseMode vanilla_base_mode(VanillaBaseRequirement requirement) {
  switch (requirement) {
    case VanillaBaseRequirement::KnownAbsent: return materialize::VanillaBaseMode::KnownAbsent;
    case VanillaBaseRequirement::ExplicitlyDisabled: return materialize::VanillaBaseMode::ExplicitlyDisabled;
    case VanillaBaseRequirement::Required: break;
  }
  // Required and any value outside the enumerators end here, so an unexpected value is treated as
  // a needed base, not as an absent one.
  return materialize::VanillaBaseMode::Required;
}

}  // namespace

std::expected<materialize::ProvenanceTooltips, std::string> attach_unit_provenance(
    const BackendUnitRequest& request, const game::eu4::content::MergePolicies& policies,
    std::shared_ptr<const transform::EntityTransform> transform,
    const std::map<structured::tree_kernel::PartitionKey, structured::tree_kernel::PartitionLineage>& lineage,
    std::vector<game::eu4::script::parser::AstStatement> statements) {
  if (!request.provenance || !read_by_provenance_passes(request.unit_path))
    return materialize::ProvenanceTooltips{std::move(statements), {}};
  const materialize::SemanticLineage view = materialize::provenance_lineage(lineage);
  const structured::policy::ContentFamilyMergePolicy policy(policies, transform);
  // Worked out before the next line moves transform into the context; a moved-from shared_ptr is
  // null, so a later test would hold for any transform.
  const bool definitions = std::holds_alternative<DefinitionModuleUnitInput>(request.input) && transform == nullptr;
  const materialize::NormalizationContext context{&policy, std::move(transform), definitions};
  auto gui = materialize::attach_gui_provenance_tooltips(true, vanilla_base_mode(request.base_requirement),
                                                         request.unit_path, std::move(statements), view, context,
                                                         request.mod_names);
  if (!gui) return std::unexpected(std::move(gui.error()));
  // The second pass works on the statements the first one returned; gui still keeps its
  // localisation, which is merged in below.
  auto tooltips = materialize::attach_provenance_tooltips(true, request.unit_path, std::move(gui->statements), view,
                                                          context, request.mod_names);
  if (!tooltips) return std::unexpected(std::move(tooltips.error()));
  for (auto& [key, text] : gui->localisation) tooltips->localisation.insert_or_assign(key, std::move(text));
  return tooltips;
}

}  // namespace kelm::merge::backend
