#include "kelm/merge/transform/culture/culture_adapter.h"

#include <utility>

namespace kelm::merge::transform::culture {

CultureAdapter::CultureAdapter(input::ReviewedPolicyCheck repair_validator)
    : repair_validator_(std::move(repair_validator)) {}

std::expected<input::ReviewedInputs, error::MergeError> CultureAdapter::reviewed_inputs(
    const project::Project& project) const {
  const auto& cultures = project.cultures;
  if (auto valid = cultures.validate(); !valid) {
    return std::unexpected(error::MergeError::validation(error::MergeErrorSubject::game("common/cultures"), valid.error()));
  }
  input::ReviewedInputs reviewed;
  reviewed.policy = "culture";
  for (const auto& rename : cultures.renames) reviewed.sources.push_back({rename.mod, rename.file, rename.sha256});
  for (const auto& repair : cultures.repairs)
    reviewed.repairs.push_back({repair.mod, repair.file, repair.sha256, repair.edits});
  reviewed.validate = repair_validator_;
  return reviewed;
}

PreparedList CultureAdapter::prepare(const kelm::input::resolve::InputInventory&, const TransformArguments&,
                                     input::ReviewedInputReport) const {
  return std::vector<PreparedTransformation>{};
}

}  // namespace kelm::merge::transform::culture
