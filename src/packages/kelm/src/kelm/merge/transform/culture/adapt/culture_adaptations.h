#pragma once
// The check of what a culture adaptation emitted: the renamed cultures are defined under their
// new names only, and no emitted file still names one by its old name.

#include <string>
#include <vector>

#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/merge/transform/prepared_transformation.h"

namespace kelm::merge::transform::culture::adapt {

class CultureAdaptations final : public OutputValidation {
 public:
  explicit CultureAdaptations(game::eu4::cultures::CultureMapping mapping) : mapping_(std::move(mapping)) {}

  std::string describe() const override;
  // Nothing to check without a mapping.
  std::vector<std::string> validate_emitted(const EmittedTransformationOutput& output) const override;

  const game::eu4::cultures::CultureMapping& mapping() const { return mapping_; }

 private:
  game::eu4::cultures::CultureMapping mapping_;
};

}  // namespace kelm::merge::transform::culture::adapt
