/*
 * Returns an error string without reading its arguments, so callers get no descriptor list and
 * must handle the error case.
 */
#include "merge/backend/stale_targets.h"

namespace kelm::merge::backend {

std::expected<std::vector<StaleVanillaTargetDescriptor>, std::string> detect_stale_semantic_targets(
    std::string_view, std::span<const structured::tree_kernel::ContributorDelta>,
    const game::eu4::script::ParsedScriptFile*, const game::eu4::content::MergePolicies&, const ModVersions&,
    const std::shared_ptr<const transform::EntityTransform>&) {
  return std::unexpected(std::string("not built yet"));
}

}  // namespace kelm::merge::backend
