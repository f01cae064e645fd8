#pragma once
// The byte-level scanning that the tokeniser and the direct parser of plain text share, so that
// both read words and blanks exactly alike.

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelm/game/eu4/script/parser/scalar_value.h"
#include "kelm/game/eu4/script/parser/token.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser {

// Bytes that end a word. Lua adds the comma (and a word stops before "--").
constexpr std::array<bool, 256> make_stop_table(bool lua) {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '#', '=', '{', '}'}) t[c] = true;
  if (lua) t[static_cast<unsigned char>(',')] = true;
  return t;
}
inline constexpr auto kClausewitzStop = make_stop_table(false);
inline constexpr auto kLuaStop = make_stop_table(true);

// End of the Clausewitz word whose bytes run from `i`: the first stop byte at or after `i`, or `n`.
// Sixteen bytes at a time where the text allows: every byte up to 0x20 and the four stop signs
// are candidates, and a candidate is confirmed in the table (control bytes other than tab, line
// feed and carriage return belong to words).
inline std::size_t clausewitz_word_end(const char* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i hash = _mm_set1_epi8('#');
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i m = _mm_cmpeq_epi8(_mm_max_epu8(v, space), space);
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, equals)));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m)); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (kClausewitzStop[static_cast<unsigned char>(data[at])]) return at;
    }
    i += 16;
  }
#endif
  while (i < n && !kClausewitzStop[static_cast<unsigned char>(data[i])]) ++i;
  return i;
}

// The first byte at or after `i` that is one of `a`, `b` and `c` (`kFound` true) or none of them
// (`kFound` false), or `n`. Sixteen bytes are looked at a time where the text allows.
template <bool kFound>
inline std::size_t first_of_three(const char* data, std::size_t i, std::size_t n, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_or_si128(_mm_cmpeq_epi8(v, vb), _mm_cmpeq_epi8(v, vc)));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(m));
    const unsigned wanted = kFound ? found : ~found & 0xFFFFu;
    if (wanted != 0) return i + static_cast<std::size_t>(__builtin_ctz(wanted));
    i += 16;
  }
#endif
  while (i < n && (data[i] == a || data[i] == b || data[i] == c) != kFound) ++i;
  return i;
}

// End of the run of spaces, tabs and carriage returns that starts at `i`. Indentation runs are
// long in script files.
inline std::size_t blanks_end(const char* data, std::size_t i, std::size_t n) {
  return first_of_three<false>(data, i, n, ' ', '\t', '\r');
}

// The first quote, backslash or line feed at or after `i` inside a quoted string, or `n`: the
// bytes the reading of a string must look at. Paths and titles in quotes run to tens of bytes.
inline std::size_t string_stop(const char* data, std::size_t i, std::size_t n) {
  return first_of_three<true>(data, i, n, '"', '\\', '\n');
}

// What a word token reads as: a number, a boolean, or a word with its edges trimmed of the white
// space that does not stop a word.
struct ScannedWord {
  TokenKind kind;
  bool flag;
  std::string_view text;
};

// Only bytes that may start or end white space need the slow check.
inline bool may_be_whitespace_edge(unsigned char b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b >= 0x80; }

// `is_script_number` for a word starting with a digit or '-', looking first for the common shape
// (digits and dots after an optional '-') in one pass and leaving the rest to the full rule.
inline bool is_number_word(std::string_view raw) {
  std::size_t i = raw.size() > 1 && raw.front() == '-' ? 1 : 0;
  bool digit = false;
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '.')
      return is_script_number(raw);
  }
  return digit;
}

// Classifies the raw bytes of a word (never empty).
inline ScannedWord classify_word(std::string_view raw) {
  const char first = raw.front();
  if ((first >= '0' && first <= '9') || first == '-')
    return ScannedWord{is_number_word(raw) ? TokenKind::Number : TokenKind::Word, false, raw};
  // White space that does not stop a word (no-break space, vertical tab, form feed) is trimmed;
  // most words have none at either edge.
  const std::string_view trimmed =
      may_be_whitespace_edge(static_cast<unsigned char>(first)) ||
              may_be_whitespace_edge(static_cast<unsigned char>(raw.back()))
          ? trim_unicode_whitespace(raw)
          : raw;
  if (trimmed == "yes") return ScannedWord{TokenKind::Bool, true, {}};
  if (trimmed == "no") return ScannedWord{TokenKind::Bool, false, {}};
  return ScannedWord{TokenKind::Word, false, trimmed};
}

}  // namespace kelm::game::eu4::script::parser
