#pragma once
// The reviewed answers to cultures handed to parameters of scripted effects and triggers, applied
// to one file that holds such calls or defaults: a value that follows the rename gets the
// culture's new name, one kept stays as written and is not questioned again by the rewrite of
// culture references.

#include <cstddef>
#include <span>
#include <vector>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/project/cultures/culture_config.h"

namespace kelm::merge::transform::culture::adapt {

struct DecidedArguments {
  game::eu4::script::parser::AstFile file;  // the followed values renamed
  std::size_t followed = 0;
  std::vector<game::eu4::script::parser::SpanRange> kept;  // the values kept as written
};

// `decisions` are those of the file: every call of a decision's callee, wherever it stands,
// whose argument named by the decision has the decision's value (or a token defaulting to it),
// and every token of the decision's parameter defaulting to that value in the callee's own body.
DecidedArguments apply_parameter_decisions(const game::eu4::script::parser::AstFile& file,
                                           std::span<const project::cultures::CultureParameterDecision> decisions,
                                           const game::eu4::cultures::CultureMapping& mapping);

// Drops the findings about values the user decided to keep.
void drop_kept_findings(std::vector<game::eu4::cultures::CultureFinding>& findings,
                        std::span<const game::eu4::script::parser::SpanRange> kept);

}  // namespace kelm::merge::transform::culture::adapt
