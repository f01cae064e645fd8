#pragma once
// A version of what mods disagree on, in short, for a conflict's text: a value on one line, cut
// short; a block by the lines each version changed, since a block is too long to quote and its
// first words read alike in every version. A line is one value with the keys that lead to it
// ("if/limit/tag = ENG").

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::review {

// Script text on one line: each run of white space one blank, none at either end.
std::string collapsed_white_space(std::string_view written);

// Script text on one line, cut short; without `key = ` where it starts with the key.
std::string in_one_line(std::string_view written, std::string_view key = {});

// Every value below `statements` as a line, in the order written.
std::vector<std::string> block_lines(std::span<const game::eu4::script::parser::AstStatement> statements);

// What `version` changes against `reference`, both as `block_lines` gives them:
// "adds `if/size = 3`, `else_if/limit/tag = SCO` and 9 more lines, drops `if/size = 2`"; empty when
// they hold the same lines.
std::string changes_against(const std::vector<std::string>& version, const std::vector<std::string>& reference);

// The lines of `version` that none of `others` holds: "has `if/size = 3`, ..."; empty when there
// are none.
std::string lines_of_its_own(const std::vector<std::string>& version,
                             std::span<const std::vector<std::string>* const> others);

}  // namespace kelm::merge::review
