#include "kelm/game/eu4/script/reference_patterns.h"

#include <re2/re2.h>

#include <string>

#include "kelm/util/assert.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::script {

namespace {

const RE2& compiled(const char* pattern, const char* failure) {
  auto* re = new RE2(pattern);  // kept for the process; the pattern is fixed
  if (!re->ok()) {
    const std::string message = std::string(failure) + ": " + re->error();
    util::assertion_failed(message.c_str(), "RE2(pattern).ok()", __FILE__, __LINE__);
  }
  return *re;
}

const RE2& param_regex() {
  static const RE2& re = compiled(R"(\$([A-Za-z_][A-Za-z0-9_]*)\$)", "valid param regex");
  return re;
}

// RE2's \b knows only ASCII word characters; the boundaries are judged by hand around matches
// of the bare alternatives.
const RE2& alias_regex() {
  static const RE2& re = compiled(R"((ROOT|FROM|THIS|PREV))", "valid alias regex");
  return re;
}

// Unicode word characters beyond ASCII: letters, marks, decimal digits, letter numbers,
// connector punctuation, the joiners, and the symbols the Alphabetic property adds (circled and
// squared Latin letters).
const RE2& unicode_word_regex() {
  static const RE2& re = compiled(
      R"(^[\pL\pM\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189}])",
      "valid alias regex");
  return re;
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Decodes one UTF-8 sequence at `text[pos]`; none (0xFFFFFFFF) for a malformed one.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t length) {
  if (length == 0 || pos + length > text.size()) return 0xFFFFFFFF;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (length == 1) return byte(0);
  char32_t cp = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0xFFFFFFFF;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return cp;
}

bool is_word_after(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  return is_unicode_word_char(decode_at(text, pos, utf8_length(static_cast<unsigned char>(text[pos]))));
}

bool is_word_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return false;
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const std::size_t length = utf8_length(static_cast<unsigned char>(text[start]));
  if (start + length != pos) return false;  // a stray continuation byte is no word character
  return is_unicode_word_char(decode_at(text, start, length));
}

// The matches of `re` (whose first group is the name) from left to right. A match that `keep`
// refuses is dropped and the search goes on from the byte after its start.
template <typename Keep>
std::vector<ReferenceMatch> matches_of(const RE2& re, std::string_view text, Keep keep) {
  std::vector<ReferenceMatch> out;
  re2::StringPiece groups[2];
  const re2::StringPiece input(text.data(), text.size());
  std::size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    const auto begin = static_cast<std::size_t>(groups[0].data() - text.data());
    const auto end = begin + groups[0].size();
    if (keep(begin, end)) {
      out.push_back({begin, end, std::string_view(groups[1].data(), groups[1].size())});
      pos = end;  // matches are never empty
    } else {
      pos = begin + 1;
    }
  }
  return out;
}

}  // namespace

bool is_unicode_word_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  std::string utf8;
  util::append_utf8(utf8, cp);
  return RE2::PartialMatch(utf8, unicode_word_regex());
}

std::vector<ReferenceMatch> parameter_references(std::string_view text) {
  return matches_of(param_regex(), text, [](std::size_t, std::size_t) { return true; });
}

std::vector<ReferenceMatch> alias_words(std::string_view text) {
  return matches_of(alias_regex(), text, [&](std::size_t begin, std::size_t end) {
    return !is_word_before(text, begin) && !is_word_after(text, end);
  });
}

}  // namespace kelm::game::eu4::script
