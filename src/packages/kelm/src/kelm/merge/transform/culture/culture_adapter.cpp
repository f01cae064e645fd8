/*
 * Connects the culture code to the general transform interface. Project settings become reviewed
 * inputs, and a correspondence, inferred either from the versions of one file or from a module's
 * lineage, becomes the transform the tree merge uses. Both routes end in the same conversion,
 * where a null pointer means that there is no transform and an error carries the findings as text.
 * The adapter's only state is the repair validator.
 */
#include "kelm/merge/transform/culture/culture_adapter.h"

#include <utility>

#include <fmt/format.h>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/merge/transform/culture/adapt/prepare_culture_adaptation.h"
#include "kelm/merge/transform/culture/correspondence/build_correspondence.h"
#include "kelm/merge/transform/culture/dag/culture_parent_view.h"

namespace kelm::merge::transform::culture {
namespace {

// None, the correspondence to share with the merge's workers, or the text that ends the merge.
InferredTransform inferred_culture_transform(std::optional<correspondence::BuiltCorrespondence> built) {
  // The optional has to be tested before the expected inside it is read.
  if (!built) return nullptr;
  if (!*built)
    return std::unexpected(fmt::format("culture correspondence needs review: {}",
                                       game::eu4::cultures::debug_findings(built->error())));
  // The parameter is this function's own, so its correspondence can be moved out instead of
  // copied.
  return std::make_shared<const correspondence::CultureCorrespondence>(std::move(**built));
}

}  // namespace

CultureAdapter::CultureAdapter(input::ReviewedPolicyCheck repair_validator)
    : repair_validator_(std::move(repair_validator)) {}

std::expected<input::ReviewedInputs, error::MergeError> CultureAdapter::reviewed_inputs(
    const project::Project& project) const {
  const auto& cultures = project.cultures;
  // Checked before anything is copied, so invalid settings yield no partly filled inputs.
  if (auto valid = cultures.validate(); !valid) {
    return std::unexpected(error::MergeError::validation(error::MergeErrorSubject::game("common/cultures"), valid.error()));
  }
  input::ReviewedInputs reviewed;
  reviewed.policy = "culture";
  // Renames contribute only the file and digest they were reviewed against; repairs also carry
  // their edits.
  for (const auto& rename : cultures.renames) reviewed.sources.push_back({rename.mod, rename.file, rename.sha256});
  for (const auto& repair : cultures.repairs)
    reviewed.repairs.push_back({repair.mod, repair.file, repair.sha256, repair.edits});
  // The validator is copied, so the adapter can serve further calls.
  reviewed.validate = repair_validator_;
  return reviewed;
}

InferredTransform CultureAdapter::infer_entity_transform(
    const game::eu4::script::parser::AstFile& document,
    std::span<const game::eu4::script::parser::AstFile* const> contributors) const {
  // Reviewed renames play no part on this route, which compares file contents only.
  return inferred_culture_transform(correspondence::infer_file_correspondence(document, contributors));
}

InferredTransform CultureAdapter::infer_dag_transform(const TransformLineage& lineage) const {
  // The lineage is read without reviewed renames; calls share this one empty mapping.
  static const dag::ReviewedCultureMapping kNoReviewedRenames;
  return inferred_culture_transform(dag::culture_parent_view(
      {lineage.path, lineage.dag, lineage.base, lineage.contributions, lineage.policies, kNoReviewedRenames}));
}

PreparedList CultureAdapter::prepare(const kelm::input::resolve::InputInventory& inputs,
                                     const TransformArguments& arguments, input::ReviewedInputReport reviewed) const {
  return adapt::prepare_culture_adaptation(inputs, arguments, std::move(reviewed));
}

}  // namespace kelm::merge::transform::culture
