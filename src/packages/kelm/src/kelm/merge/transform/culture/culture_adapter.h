#pragma once
// The transform adapter of the culture family: the project's reviewed culture renames and
// culture-file repairs are its reviewed inputs, each repaired file checked by the adapter's
// repair validator; the tree merge of a culture file or module matches a culture with its
// rename through the correspondence the adapter infers.

#include "kelm/merge/transform/transform_adapter.h"

namespace kelm::merge::transform::culture {

class CultureAdapter final : public TransformAdapter {
 public:
  // `repair_validator` checks each repaired culture file; without one a repair only has to parse.
  explicit CultureAdapter(input::ReviewedPolicyCheck repair_validator = {});

  // Fails with the configuration check's text, at "common/cultures".
  std::expected<input::ReviewedInputs, error::MergeError> reviewed_inputs(const project::Project& project) const override;
  // The correspondence between the base version of a culture file and each contributor's.
  InferredTransform infer_entity_transform(const game::eu4::script::parser::AstFile& document,
                                           std::span<const game::eu4::script::parser::AstFile* const> contributors) const override;
  // The correspondence of a culture module's lineage, observed mod by mod in dependency order.
  InferredTransform infer_dag_transform(const TransformLineage& lineage) const override;
  PreparedList prepare(const kelm::input::resolve::InputInventory& inputs, const TransformArguments& arguments,
                       input::ReviewedInputReport reviewed) const override;

 private:
  input::ReviewedPolicyCheck repair_validator_;
};

}  // namespace kelm::merge::transform::culture
