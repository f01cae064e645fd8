/*
 * Reads one token at a time from rule or script text, keeping no state between calls. A call skips
 * white space from the given position, then tries comments, strings, punctuation and finally
 * words; the caller's context decides which of the special readings apply. Comments are returned
 * as tokens, not skipped. Each token except End covers at least one byte, errors included, so a
 * caller that resumes at the token's end always advances.
 */
#include "kelm/game/schema/syntax/paradox_lexer.h"

#include <array>
#include <utility>

namespace kelm::game::schema::syntax {
namespace {

bool is_space(unsigned char c) { return (c >= 9 && c <= 13) || c == 32; }
bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }
// Everything not listed here is a word byte, including '<', '>', '-', '.' and bytes above 127, so
// a multi-byte UTF-8 character is not split.
bool is_word(unsigned char c) {
  switch (c) {
    case '"': case '#': case '$': case '=': case '[': case ']': case '{': case '}':
      return false;
    default:
      return !is_space(c);
  }
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

std::uint32_t line_end_from(std::string_view text, std::uint32_t pos) {
  while (pos < text.size() && !is_line_end(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// -?(\d+|\d*\.\d+)([eE][+-]?\d+)? over the whole text.
bool is_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  // Digits before the point may be missing but not after it: ".5" is a number, "5." is not.
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t frac = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac;
    if (frac == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  // Leftover characters reject the whole word: "1.2.3" stops at the second point, with 3 of 5
  // characters read.
  return i == s.size();
}

// Units of a type marker after its "[": returns the end, or `open` when no unit fits.
std::uint32_t scan_marker(std::string_view text, std::uint32_t open) {
  // A unit is one character, spaces included, or one non-empty bracket pair on the same line. In
  // "enum[a[b]c]" the units are a, [b] and c, and the closing bracket belongs to the marker. With
  // no closing bracket the marker still stands, up to the line end or the inner bracket that did
  // not fit, provided it has a unit.
  std::uint32_t i = open;
  std::uint32_t units = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ']') {
      return units > 0 ? i + 1 : open;
    }
    if (is_line_end(c)) break;
    if (c == '[') {
      std::uint32_t j = i + 1;
      while (j < text.size() && text[j] != ']' && !is_line_end(static_cast<unsigned char>(text[j]))) ++j;
      if (j == i + 1 || j >= text.size() || text[j] != ']') break;
      i = j + 1;
      ++units;
      continue;
    }
    ++i;
    ++units;
  }
  return units > 0 ? i : open;
}

constexpr std::array<std::pair<std::string_view, Symbol>, 11> kStatementKeywords{{
    {"if", Symbol::KwIf},
    {"else_if", Symbol::KwElseIf},
    {"else", Symbol::KwElse},
    {"limit", Symbol::KwLimit},
    {"trigger", Symbol::KwTrigger},
    {"potential", Symbol::KwPotential},
    {"allow", Symbol::KwAllow},
    {"AND", Symbol::KwAnd},
    {"OR", Symbol::KwOr},
    {"NOT", Symbol::KwNot},
    {"", Symbol::End},
}};
constexpr std::array<std::pair<std::string_view, Symbol>, 4> kBooleans{{
    {"yes", Symbol::KwYes}, {"no", Symbol::KwNo}, {"true", Symbol::KwTrue}, {"false", Symbol::KwFalse}}};
constexpr std::array<std::string_view, 6> kScalarWords{"scalar", "bool", "int", "float", "colour",
                                                       "alias_keys_field"};

// True for one to five copies of `unit` and nothing else: "FROMFROM" has 8 / 4 = 2 copies and
// passes, while six copies read as a plain identifier.
bool repeated(std::string_view text, std::string_view unit) {
  if (text.empty() || text.size() % unit.size() != 0) return false;
  const std::size_t n = text.size() / unit.size();
  if (n > 5) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (text.substr(i * unit.size(), unit.size()) != unit) return false;
  return true;
}

bool is_scope_word(std::string_view t) {
  return t == "ROOT" || t == "THIS" || repeated(t, "FROM") || repeated(t, "PREV");
}

// Each context narrows the set: Keyword and Word know no reserved words, Value knows booleans and
// scalar words, and Statement adds the statement keywords and scope words. Case matters, so "and"
// is an identifier.
Symbol keyword_for(std::string_view word, LexContext context) {
  if (context == LexContext::Keyword || context == LexContext::Word) return Symbol::Identifier;
  for (const auto& [text, sym] : kBooleans)
    if (word == text) return sym;
  for (const auto w : kScalarWords)
    if (word == w) return Symbol::ScalarKeyword;
  if (context == LexContext::Value) return Symbol::Identifier;
  // The empty row at the end of the table is padding and must not match.
  for (const auto& [text, sym] : kStatementKeywords)
    if (!text.empty() && word == text) return sym;
  if (is_scope_word(word)) return Symbol::ScopeKeyword;
  return Symbol::Identifier;
}

}  // namespace

bool is_comment_symbol(Symbol s) {
  return s == Symbol::DocAttributeComment || s == Symbol::HashComment || s == Symbol::DashLineComment ||
         s == Symbol::DashBlockComment;
}

Token lex_token(std::string_view text, std::uint32_t pos, LexContext context) {
  const auto size = static_cast<std::uint32_t>(text.size());
  while (pos < size && is_space(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos >= size) return Token{Symbol::End, size, size, false};
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  const bool values_allowed = context == LexContext::Statement || context == LexContext::Value;
  auto make = [&](Symbol s, std::uint32_t end) { return Token{s, pos, end, false}; };
  auto fail = [&]() { return Token{Symbol::Error, pos, pos + 1, true}; };

  if (c == '#') {
    std::uint32_t n = 0;
    while (pos + n < size && text[pos + n] == '#') ++n;
    const std::uint32_t end = line_end_from(text, pos);
    // Only two or three hashes with more text on the line make a doc attribute; a bare "##" or a
    // run of four is an ordinary comment.
    if ((n == 2 || n == 3) && pos + n < size && !is_line_end(static_cast<unsigned char>(text[pos + n])))
      return make(Symbol::DocAttributeComment, end);
    return make(Symbol::HashComment, end);
  }
  // This must precede the word scan, because '-' is a word byte and "--" would otherwise start a
  // word. A single '-' falls through and may begin a number.
  if (c == '-' && pos + 1 < size && text[pos + 1] == '-') {
    if (values_allowed && pos + 2 < size && text[pos + 2] == '-') return make(Symbol::PlaceholderValue, pos + 3);
    if (text.substr(pos, 4) == "--[[") {
      const auto close = text.find("]]", pos + 4);
      // An unclosed block comment falls back to a line comment, so it does not swallow the rest of
      // the text.
      if (close != std::string_view::npos) return make(Symbol::DashBlockComment, static_cast<std::uint32_t>(close + 2));
    }
    return make(Symbol::DashLineComment, line_end_from(text, pos));
  }
  if (c == '"') {
    std::uint32_t i = pos + 1;
    bool backslash = false;
    while (i < size) {
      const char ch = text[i];
      if (ch == '"') break;
      if (ch == '\\') {
        backslash = true;
        // A backslash needs a following byte other than LF. Skipping both keeps an escaped quote
        // from ending the string; an unescaped line break is allowed inside.
        if (i + 1 >= size || text[i + 1] == '\n') return fail();
        i += 2;
        continue;
      }
      ++i;
    }
    if (i >= size) return fail();
    const std::uint32_t end = i + 1;
    if (context == LexContext::Statement && !backslash) {
      const auto inner = text.substr(pos + 1, i - pos - 1);
      // Only the first '#' is examined: "x#1" is a template, "x#a#1" a plain string.
      const auto hash = inner.find('#');
      if (hash != std::string_view::npos && hash + 1 < inner.size() && is_digit(inner[hash + 1]))
        return make(Symbol::TemplateString, end);
    }
    return make(Symbol::String, end);
  }
  switch (c) {
    case '{': return make(Symbol::LBrace, pos + 1);
    case '}': return make(Symbol::RBrace, pos + 1);
    case '=': return make(Symbol::Equals, pos + 1);
    case '$': return make(Symbol::Dollar, pos + 1);
    case ']': return make(Symbol::RBracket, pos + 1);
    case '[':
      if (context == LexContext::Statement && pos + 1 < size && text[pos + 1] == '[')
        return make(Symbol::MacroOpen, pos + 2);
      return fail();
    default: break;
  }
  // NUL would pass as a word byte, so it is refused here as the start of a token.
  if (c == 0 || !is_word(c)) return fail();

  std::uint32_t word_end = pos;
  while (word_end < size && is_word(static_cast<unsigned char>(text[word_end]))) ++word_end;

  std::uint32_t marker_end = 0;
  if (word_end < size && text[word_end] == '[') {
    const std::uint32_t m = scan_marker(text, word_end + 1);
    // The marker counts only if the scan moved past the opening bracket; for "a[]" the word "a" is
    // returned alone.
    if (m > word_end + 1) marker_end = m;
  }
  std::uint32_t ref_end = 0;
  if (c == '<' && values_allowed) {
    std::uint32_t i = pos + 1;
    while (i < size && text[i] != '>' && !is_line_end(static_cast<unsigned char>(text[i]))) ++i;
    if (i < size && text[i] == '>' && i > pos + 1) ref_end = i + 1;
  }
  // The longer reading wins. In "<a[b]>" the marker would end at 5 and the reference at 6, so it
  // is a reference.
  if (marker_end > 0 && marker_end > ref_end) return make(Symbol::CwtTypeMarker, marker_end);
  // A reference may contain spaces and so outrun the word, as in "<a b>". If the word runs on past
  // the '>', as in "<a>b", the whole word is taken instead.
  if (ref_end > 0 && ref_end >= word_end) return make(Symbol::CwtValueRef, ref_end);
  const auto word = text.substr(pos, word_end - pos);
  // Numbers are tested before keywords and only where values are allowed; elsewhere "12" is an
  // identifier.
  if (values_allowed && is_number(word)) return make(Symbol::Number, word_end);
  return make(keyword_for(word, context), word_end);
}

}  // namespace kelm::game::schema::syntax
