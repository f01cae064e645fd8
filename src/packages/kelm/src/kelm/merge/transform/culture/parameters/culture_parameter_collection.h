#pragma once
// Which parameters of a scripted effect or trigger reach a culture field in its body, and which
// bodies hold a culture-valued text whose token defaults to (or that itself names) a changed
// culture.

#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/transform/culture/parameters/callable_kind.h"

namespace kelm::merge::transform::culture::parameters {

// Fills both tables from `statements`, standing at `chain` (from the callable's key down) in the
// document at `path`, in the body of `callable`; with `sites`, appends each token default that
// names a changed culture (without its mod). `chain` is as it was on return.
void collect_culture_parameters(std::span<const game::eu4::script::parser::AstStatement> statements,
                                model::game_path::GamePath path, std::vector<std::string>& chain,
                                const Callable& callable, const ChangedCultures& changed,
                                CultureParameterTable& culture_parameters, ChangedDefaultTable& changed_defaults,
                                std::vector<ChangedDefaultSite>* sites = nullptr);

}  // namespace kelm::merge::transform::culture::parameters
