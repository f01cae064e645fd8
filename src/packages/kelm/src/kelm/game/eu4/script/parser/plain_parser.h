#pragma once
// A direct parser for Clausewitz text without problems: it reads the bytes straight into the
// tree, with no tokens in between, which makes the common case several times cheaper. It gives
// up at the first thing the full parser would report (an unclosed string or block, a stray
// brace or `=`, a missing value, nesting too deep), so whenever it returns statements they are
// the ones the full parser gives for the same text, with no diagnostics.

#include <optional>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::script::parser {

// The statements of a Clausewitz `text` that raises no diagnostic; nothing otherwise.
std::optional<std::vector<AstStatement>> parse_plain_clausewitz(std::string_view text);

}  // namespace kelm::game::eu4::script::parser
