/*
 * Cuts script text into tokens in one forward pass. Each call of next() skips blanks, notes the
 * start position and picks a helper by the first byte; the helper moves pos_ past its token before
 * here() gives the span's end. Newlines, strings and Lua block comments must each update line_ and
 * line_start_ when they pass a line break, or later spans would name wrong lines and columns.
 * tokenize() pulls tokens up to Eof, then takes the lexer's diagnostics.
 */
#include "kelm/game/eu4/script/parser/tokenizer.h"

#include <array>
#include <cstring>
#include <ostream>

#include "kelm/game/eu4/script/parser/scalar_value.h"
#include "kelm/game/eu4/script/parser/scan.h"

namespace kelm::game::eu4::script::parser {

namespace {

// The largest offset, which no opening quote can have, so quoted_string() needs no separate test
// for "no string to close".
constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

// Decodes the character starting at `p` (valid UTF-8 assumed; a stray byte reads as itself).
char32_t decode_at(const unsigned char* p, std::size_t left, std::size_t& len) {
  const unsigned char b = p[0];
  if (b < 0x80 || left < 2) {
    len = 1;
    return b;
  }
  if (b >= 0xC0 && b < 0xE0) {
    len = 2;
    return ((b & 0x1F) << 6) | (p[1] & 0x3F);
  }
  // The bytes E3 80 80 give 3 << 12, which is U+3000.
  if (b >= 0xE0 && b < 0xF0 && left >= 3) {
    len = 3;
    return ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  if (b >= 0xF0 && left >= 4) {
    len = 4;
    return ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
  // Reached by a continuation byte in first place, or by a lead byte whose sequence the end of the
  // text cuts off. A length of 1 keeps callers inside the text.
  len = 1;
  return b;
}

// The range ending at U+200A leaves out the zero width space U+200B.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Works from both ends and returns a view into `s`. If everything is white space, the first loop
// brings `begin` up to `end`, the second does not run and the result is empty.
std::string_view trim_unicode_whitespace(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t begin = 0, end = s.size();
  while (begin < end && may_be_whitespace_edge(p[begin])) {
    std::size_t len = 1;
    if (!is_unicode_whitespace(decode_at(p + begin, end - begin, len))) break;
    begin += len;
  }
  while (end > begin && may_be_whitespace_edge(p[end - 1])) {
    // The last byte may be a continuation byte (10xxxxxx), so step back to the byte that starts
    // its character.
    std::size_t start = end - 1;
    while (start > begin && (p[start] & 0xC0) == 0x80) --start;
    std::size_t len = 1;
    const char32_t c = decode_at(p + start, end - start, len);
    // The character must end exactly at `end`. For C2 A0 A0 the walk back stops at C2, whose
    // character is only two bytes long, so trimming stops there.
    if (start + len != end || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

Lexer::Lexer(std::string_view text, ScriptSyntax syntax, std::optional<std::size_t> close_string_at)
    : text_(text), syntax_(syntax), close_string_at_(close_string_at.value_or(kNoOffset)) {}

Token Lexer::next() {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  pos_ = blanks_end(data, pos_, n);
  const Span start = here();
  // pos_ stays at the end, so a further call comes back here.
  if (pos_ >= n) return Token{TokenKind::Eof, false, {}, SpanRange{start, start}};
  const char c = data[pos_];
  auto single = [&](TokenKind kind) {
    ++pos_;
    return Token{kind, false, {}, SpanRange{start, here()}};
  };
  switch (c) {
    case '\n': {
      // Line and column move on before here() is called, so the token ends on the next line: in
      // "a\nb" it runs from 1:2 to 2:1.
      ++pos_;
      ++line_;
      line_start_ = pos_;
      return Token{TokenKind::Newline, false, {}, SpanRange{start, here()}};
    }
    case '"': return quoted_string(start);
    case '#': return hash_comment(start);
    case '=': return single(TokenKind::Equals);
    case '{': return single(TokenKind::OpenBrace);
    case '}': return single(TokenKind::CloseBrace);
    // Outside Lua a comma has no token kind of its own and starts a word.
    case ',':
      if (syntax_ == ScriptSyntax::Lua) return single(TokenKind::Comma);
      return word(start);
    case '-':
      if (syntax_ == ScriptSyntax::Lua && pos_ + 1 < n && data[pos_ + 1] == '-') return lua_comment(start);
      return word(start);
    default: return word(start);
  }
}

Token Lexer::word(Span start) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t begin = pos_;
  // The first byte is taken without a test, so a word is never empty and the lexer always moves
  // forward.
  std::size_t i = pos_ + 1;
  if (syntax_ == ScriptSyntax::Lua) {
    // Besides the stop bytes, "--" ends a Lua word, so that a comment written directly after it is
    // found.
    while (i < n && !kLuaStop[static_cast<unsigned char>(data[i])] &&
           !(data[i] == '-' && i + 1 < n && data[i + 1] == '-'))
      ++i;
  } else {
    i = clausewitz_word_end(data, i, n);
  }
  pos_ = i;
  const ScannedWord w = classify_word(text_.substr(begin, i - begin));
  return Token{w.kind, w.flag, w.text, SpanRange{start, here()}};
}

// The token's text leaves out the quotes but keeps escapes as written. Line breaks are allowed
// inside and must be counted here, as next() does not see them.
Token Lexer::quoted_string(Span start) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  // Must be compared while pos_ is still on the opening quote.
  const bool close_at_line_end = pos_ == close_string_at_;
  std::size_t i = pos_ + 1;
  const std::size_t body = i;
  bool closed = false;
  while (i < n) {
    const char c = data[i];
    if (c == '"') {
      closed = true;
      break;
    }
    if (c == '\\') {
      // A backslash as the last byte has nothing to escape; the string counts as unclosed.
      if (i + 1 >= n) {
        i = n;
        break;
      }
      // The pair is skipped as a whole, so the line break test below never sees this one. For the
      // same reason an escaped line feed does not end a string that is to close at its line end.
      if (data[i + 1] == '\n') {
        ++line_;
        line_start_ = i + 2;
      }
      i += 2;
      continue;
    }
    // The break is not consumed: it stays outside the string for the next call of next().
    if (close_at_line_end && (c == '\n' || c == '\r')) break;
    if (c == '\n') {
      ++line_;
      line_start_ = i + 1;
    }
    ++i;
  }
  if (i > n) i = n;
  const std::string_view contents = text_.substr(body, i - body);
  pos_ = closed ? i + 1 : i;
  const SpanRange span{start, here()};
  // A string ended at its line break on request is not a problem; one that ran to the end is.
  if (!closed && i >= n)
    diagnostics_.push_back(ParseDiagnostic{ParseDiagnosticCode::UnterminatedString,
                                           std::string(messages::kUnterminatedString), span, std::nullopt,
                                           std::nullopt});
  return Token{TokenKind::QuotedString, false, contents, span};
}

// The line feed is left for next() to return as a Newline token. Trimming also removes the
// carriage return of a CRLF line end.
Token Lexer::hash_comment(Span start) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t begin = pos_ + 1;
  const void* lf = std::memchr(data + begin, '\n', n - begin);
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : n;
  pos_ = end;
  return Token{TokenKind::Comment, false, trim_unicode_whitespace(text_.substr(begin, end - begin)),
               SpanRange{start, here()}};
}

// An opening "--[", any number of "=" and "[" makes a block comment, which may span lines.
// Anything else, such as "--[= x", runs to the end of the line.
Token Lexer::lua_comment(Span start) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t after = pos_ + 2;
  if (after < n && data[after] == '[') {
    std::size_t j = after + 1;
    while (j < n && data[j] == '=') ++j;
    if (j < n && data[j] == '[') {
      // For "--[==[" at offset 0, `after` is 2 and `j` is 5, so the level is 2.
      const std::size_t level = j - after - 1;
      // Closing bracket: "]" + level "=" + "]".
      std::size_t k = j + 1;
      std::size_t close_end = std::string_view::npos;
      while (k < n) {
        const void* rb = std::memchr(data + k, ']', n - k);
        if (!rb) break;
        k = static_cast<std::size_t>(static_cast<const char*>(rb) - data);
        std::size_t m = k + 1;
        while (m < n && data[m] == '=') ++m;
        if (m - k - 1 == level && m < n && data[m] == ']') {
          close_end = m + 1;
          break;
        }
        // Move on by one byte only, because the bracket that ends a failed candidate can begin the
        // right one: at level 2, "]=]==]" matches from its second bracket.
        ++k;
      }
      const std::size_t end = close_end == std::string_view::npos ? n : close_end;
      // The search did not count lines, so they are counted here, while pos_ still marks the
      // comment's start.
      for (std::size_t q = pos_; q < end; ++q)
        if (data[q] == '\n') {
          ++line_;
          line_start_ = q + 1;
        }
      pos_ = end;
      const SpanRange span{start, here()};
      if (close_end == std::string_view::npos) {
        std::string message(messages::kUnterminatedLuaBlockCommentPrefix);
        message.append(level, '=');
        message.push_back('[');
        diagnostics_.push_back(ParseDiagnostic{ParseDiagnosticCode::UnterminatedLuaBlockComment, std::move(message),
                                               span, std::nullopt, std::nullopt});
      }
      // Unlike in a line comment, the brackets stay in the text: "--[[ x ]]" gives "[[ x ]]".
      return Token{TokenKind::Comment, false, trim_unicode_whitespace(text_.substr(after, end - after)), span};
    }
  }
  const void* lf = std::memchr(data + after, '\n', n - after);
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : n;
  pos_ = end;
  return Token{TokenKind::Comment, false, trim_unicode_whitespace(text_.substr(after, end - after)),
               SpanRange{start, here()}};
}

TokenizeResult tokenize(std::string_view text, ScriptSyntax syntax, std::optional<std::size_t> close_string_at) {
  Lexer lexer(text, syntax, close_string_at);
  TokenizeResult out;
  // One token per six bytes is only an estimate, and the list grows if there are more. The added
  // one leaves room for the Eof of an empty text.
  out.tokens.reserve(text.size() / 6 + 1);
  for (;;) {
    out.tokens.push_back(lexer.next());
    if (out.tokens.back().kind == TokenKind::Eof) break;
  }
  // Taken after the loop, since next() adds to the list as it goes.
  out.diagnostics = std::move(lexer.diagnostics());
  return out;
}

std::string_view token_kind_name(TokenKind kind) {
  switch (kind) {
    case TokenKind::Word: return "Word";
    case TokenKind::QuotedString: return "QuotedString";
    case TokenKind::Number: return "Number";
    case TokenKind::Bool: return "Bool";
    case TokenKind::Equals: return "Equals";
    case TokenKind::OpenBrace: return "OpenBrace";
    case TokenKind::CloseBrace: return "CloseBrace";
    case TokenKind::Comment: return "Comment";
    case TokenKind::Newline: return "Newline";
    case TokenKind::Comma: return "Comma";
    case TokenKind::Eof: return "Eof";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

std::ostream& operator<<(std::ostream& os, const Token& token) {
  // The text is written unescaped, so quotes and line breaks in it appear as they are.
  os << "Token { kind: " << token_kind_name(token.kind) << ", text: \"" << token.text << "\"";
  if (token.kind == TokenKind::Bool) os << ", flag: " << (token.flag ? "true" : "false");
  return os << ", span: " << token.span << " }";
}

}  // namespace kelm::game::eu4::script::parser
