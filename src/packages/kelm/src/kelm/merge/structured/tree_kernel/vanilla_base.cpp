/*
 * Compares what a unit expects of the vanilla file with what was loaded; agreement becomes an
 * outcome, disagreement an error.
 */
#include "kelm/merge/structured/tree_kernel/vanilla_base.h"

namespace kelm::merge::structured::tree_kernel {

std::expected<VanillaBase, std::string> check_vanilla_base(
    const std::optional<game::eu4::script::ParsedScriptFile>& vanilla, VanillaBaseRequirement requirement) {
  switch (requirement) {
    case VanillaBaseRequirement::Required:
      if (!vanilla) return std::unexpected(std::string("required vanilla base is missing its parsed file"));
      // The outcome points into the caller's optional, which must outlive it and keep its value.
      return VanillaBase{VanillaBase::Present{&*vanilla}};
    case VanillaBaseRequirement::KnownAbsent:
      if (vanilla) return std::unexpected(std::string("known-absent vanilla base unexpectedly has a parsed file"));
      return VanillaBase{VanillaBase::KnownAbsent{}};
    case VanillaBaseRequirement::ExplicitlyDisabled:
      if (vanilla)
        return std::unexpected(std::string("explicitly disabled vanilla base unexpectedly has a parsed file"));
      return VanillaBase{VanillaBase::ExplicitlyDisabled{}};
  }
  // Reached only by a number outside the enumeration, since each enumerator returns above.
  return std::unexpected(std::string("unknown vanilla base requirement"));
}

}  // namespace kelm::merge::structured::tree_kernel
