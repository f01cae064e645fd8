#pragma once
// The tokeniser of script text. It never fails: every byte ends up in a token or in the white
// space between tokens, an unclosed string or Lua block comment becomes a diagnostic, and the
// output always ends with exactly one Eof token.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "kelm/game/eu4/script/parser/script_syntax.h"
#include "kelm/game/eu4/script/parser/token.h"

namespace kelm::game::eu4::script::parser {

// Pull tokeniser: one forward pass, one token per call. After the end it keeps returning Eof.
class Lexer {
 public:
  // `close_string_at` names the byte offset of an opening quote whose string is ended at the
  // first line break inside it (used by the recovery pass).
  Lexer(std::string_view text, ScriptSyntax syntax, std::optional<std::size_t> close_string_at = std::nullopt);

  Token next();

  // Diagnostics raised so far, in text order. None carries a repair or an isolation.
  std::vector<ParseDiagnostic>& diagnostics() { return diagnostics_; }

 private:
  Span here() const {
    return Span{line_, static_cast<SpanInt>(pos_ - line_start_ + 1), static_cast<SpanInt>(pos_)};
  }
  Token word(Span start);
  Token quoted_string(Span start);
  Token hash_comment(Span start);
  Token lua_comment(Span start);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  SpanInt line_ = 1;
  ScriptSyntax syntax_;
  std::size_t close_string_at_;
  std::vector<ParseDiagnostic> diagnostics_;
};

struct TokenizeResult {
  std::vector<Token> tokens;
  std::vector<ParseDiagnostic> diagnostics;
};

TokenizeResult tokenize(std::string_view text, ScriptSyntax syntax,
                        std::optional<std::size_t> close_string_at = std::nullopt);

// Leading and trailing Unicode white space removed.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kelm::game::eu4::script::parser
