/*
 * Finds four kinds of name in script text and appends views of them to the caller's vector. Two
 * searches run an RE2 pattern held here through one shared loop; the other two copy the `name` of
 * each match that the shared reference patterns return. The vector is not cleared first, so
 * several calls can gather into one, and the views stay valid only while the scanned text does.
 */
#include "kelm/game/eu4/script/walker/patterns.h"

#include <re2/re2.h>

#include "kelm/game/eu4/script/reference_patterns.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::script::walker {

namespace {

// Callers bind the result to a function-local static, so a pattern is compiled on first use and
// concurrent first calls wait for that one compilation.
const RE2& compiled(const char* pattern, const char* fact) {
  // Leaked on purpose: pool threads may still scan while static destructors run at exit.
  const RE2* re = new RE2(pattern);
  KELM_ASSERT(re->ok(), fact);
  return *re;
}

const RE2& optional_block_pattern() {
  static const RE2& re = compiled(R"(\[\[\s*([A-Za-z_][A-Za-z0-9_]*)\s*\])", "valid optional-block regex");
  return re;
}

const RE2& default_fallback_pattern() {
  // `$who|3$` yields `who`; `$who$` does not match, because a bar must follow the name.
  static const RE2& re = compiled(R"(\$([A-Za-z_][A-Za-z0-9_]*)\s*\|)", "valid default-fallback regex");
  return re;
}

// Appends capture group 1 of every non-overlapping match, left to right (neither pattern can
// match an empty text, so each round consumes input).
void find_all(const RE2& re, std::string_view text, std::vector<std::string_view>& out) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece capture;
  // A match moves `input` past itself, so the next round searches only the rest: `[[a] x ] [[b] y
  // ]` gives `a`, then `b`. The capture points into `text`, so nothing is copied.
  while (RE2::FindAndConsume(&input, re, &capture)) {
    out.emplace_back(capture.data(), capture.size());
  }
}

}  // namespace

void find_parameter_names(std::string_view text, std::vector<std::string_view>& out) {
  if (text.find('$') == std::string_view::npos) return;
  for (const ReferenceMatch& match : parameter_references(text)) out.push_back(match.name);
}

void find_alias_words(std::string_view text, std::vector<std::string_view>& out) {
  // The four aliases have four letters each, so a shorter text cannot hold one.
  if (text.size() < 4) return;
  // This substring test is looser than the whole-word rule: `FROMAGE` passes it, and `alias_words`
  // then has to reject it.
  if (text.find("ROOT") == std::string_view::npos && text.find("FROM") == std::string_view::npos &&
      text.find("THIS") == std::string_view::npos && text.find("PREV") == std::string_view::npos) {
    return;
  }
  for (const ReferenceMatch& match : alias_words(text)) out.push_back(match.name);
}

void find_optional_block_names(std::string_view text, std::vector<std::string_view>& out) {
  if (text.find("[[") == std::string_view::npos) return;
  find_all(optional_block_pattern(), text, out);
}

void find_default_fallback_names(std::string_view text, std::vector<std::string_view>& out) {
  // The bar is tested rather than the dollar, so a text with only plain `$name$` parameters stops
  // here.
  if (text.find('|') == std::string_view::npos) return;
  find_all(default_fallback_pattern(), text, out);
}

}  // namespace kelm::game::eu4::script::walker
