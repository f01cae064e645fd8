/*
 * Answers nothing for every statement list, which callers read as an instruction to keep what they
 * have.
 */
#include "merge/structured/control_flow/or_predicate.h"

namespace kelm::merge::structured::control_flow {

std::optional<std::vector<game::eu4::script::parser::AstStatement>> simplify_or_predicate(
    const std::vector<game::eu4::script::parser::AstStatement>& /*statements*/) {
  return std::nullopt;
}

}  // namespace kelm::merge::structured::control_flow
