#pragma once
// A replacement for a verified document of the run, built from the document it replaces.

#include <cstdint>
#include <vector>

#include "kelm/merge/transform/prepared_transformation.h"

namespace kelm::merge::transform {

// The parent's record with `tree` in place of its tree and `text` (the bytes the output writes)
// as its text; the parent stays linked, so that registration can tell whether the replacement
// was derived from the document the run currently holds.
DerivedDocument derive_transformed_document(const check::runtime::SharedAst& parent,
                                            game::eu4::script::parser::AstFile tree, std::vector<std::uint8_t> text);

}  // namespace kelm::merge::transform
