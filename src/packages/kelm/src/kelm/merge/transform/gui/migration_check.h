#pragma once
// The check a GUI migration brings for the merged output: every generated file is there, and
// every migrated button is still defined and hidden wherever it is defined.

#include <string>
#include <vector>

#include "kelm/merge/transform/prepared_transformation.h"

namespace kelm::merge::transform::gui {

class MigrationCheck final : public OutputValidation {
 public:
  MigrationCheck(std::vector<std::string> hidden, std::vector<std::string> generated);

  std::string describe() const override;
  std::vector<std::string> validate_emitted(const EmittedTransformationOutput& output) const override;

  const std::vector<std::string>& hidden() const { return hidden_; }
  const std::vector<std::string>& generated() const { return generated_; }

 private:
  std::vector<std::string> hidden_;     // byte order, each once
  std::vector<std::string> generated_;  // in output order
};

}  // namespace kelm::merge::transform::gui
