#pragma once
// How the lines of a text are indented, and two measures of a token run against that
// indentation. The recovery pass trusts indentation only where the file is consistent about it.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/token.h"

namespace kelm::game::eu4::script::parser::recovery {

class LineProfile {
 public:
  explicit LineProfile(std::string_view text);

  // Weight 1 marks a line whose indentation is trusted; `depth` is its indentation level, none
  // for blank and mixed lines. Lines count from 1; lines past the end have weight 0.
  bool trusted(std::size_t line) const { return line >= 1 && line <= weight_.size() && weight_[line - 1]; }
  std::optional<std::size_t> depth(std::size_t line) const;

 private:
  std::vector<bool> weight_;
  std::vector<std::size_t> depth_;
  std::vector<bool> has_depth_;
};

// Tokens inside a block (by brace count) that start a line at column 1, other than closing
// braces and comments: a repair must not add to them.
std::size_t column_one_count(std::span<const Token> run);

// Trusted lines whose indentation disagrees with the brace depth.
std::size_t indentation_penalty(std::span<const Token> run, const LineProfile& profile);

// For a text whose blocks are not all closed at its end: the index of the opening brace whose
// closing brace is missing, as the indentation tells it. Suspect are the blocks left open and
// those whose closing brace by count starts a line indented less than their key. Of these, the
// first whose content is indented deeper than its key and that a later line inside it leaves by
// being indented no deeper than the key; else the innermost block left open. A block written
// carelessly but closed by its own brace, as in the game's own files, is not suspect. Only
// trusted lines are compared. None when every block is closed.
std::optional<std::size_t> block_left_unclosed(std::span<const Token> tokens, const LineProfile& profile);

}  // namespace kelm::game::eu4::script::parser::recovery
