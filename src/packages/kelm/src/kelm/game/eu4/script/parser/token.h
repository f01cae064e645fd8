#pragma once
// Tokens of script text. Token texts are views into the tokenised text, so a token list lives no
// longer than the text it was made from.

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "kelm/game/eu4/script/parser/span.h"

namespace kelm::game::eu4::script::parser {

enum class TokenKind : std::uint8_t {
  Word,
  QuotedString,
  Number,
  Bool,
  Equals,
  OpenBrace,
  CloseBrace,
  Comment,
  Newline,
  Comma,  // Lua only
  Eof,
};

// Word, QuotedString and Number can be a key.
inline bool is_key_kind(TokenKind k) { return k <= TokenKind::Number; }
// The key kinds and Bool are scalars.
inline bool is_scalar_kind(TokenKind k) { return k <= TokenKind::Bool; }

struct Token {
  TokenKind kind = TokenKind::Eof;
  // The value of a Bool token.
  bool flag = false;
  // Filled for Word, QuotedString, Number and Comment; empty otherwise.
  std::string_view text;
  SpanRange span;

  friend bool operator==(const Token&, const Token&) = default;
};

std::string_view token_kind_name(TokenKind kind);
std::ostream& operator<<(std::ostream& os, const Token& token);

}  // namespace kelm::game::eu4::script::parser
