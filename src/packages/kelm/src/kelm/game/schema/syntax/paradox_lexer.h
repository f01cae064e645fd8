#pragma once
// The token layer of the `paradox` grammar. Lexing is context-aware: the parser says which
// tokens its state can accept, and keyword, number, value-reference, placeholder and
// template-string recognition depend on that.

#include "kelm/game/schema/syntax/paradox_tree.h"

#include <cstdint>
#include <string_view>

namespace kelm::game::schema::syntax {

enum class LexContext : std::uint8_t {
  Statement,  // start of a statement (or right after a statement's first token)
  Value,      // after "=" of an assignment
  Keyword,    // after a condition, logical or scope keyword
  Word,       // after "$" or "[[": only an identifier or a type marker
};

struct Token {
  Symbol symbol = Symbol::End;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool lex_error = false;  // no token fits here; one character is skipped
};

bool is_comment_symbol(Symbol symbol);

// Lexes the next token at or after `pos` (white space skipped). Comments come back as tokens.
Token lex_token(std::string_view text, std::uint32_t pos, LexContext context);

}  // namespace kelm::game::schema::syntax
