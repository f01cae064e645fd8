/*
 * Finds and trims white space by matching the exact UTF-8 bytes of each such character, none
 * longer than three bytes. Both length functions try one, two, then three bytes at their end of
 * the text, and trimming repeats them until they answer 0.
 */
#include "kelm/game/schema/unicode_space.h"

namespace kelm::game::schema {
namespace {

// Byte length of a white-space character encoded exactly as `s` (1 to 3 bytes), or 0.
bool is_space_sequence(std::string_view s) {
  // Plain char may be signed; without the cast a byte such as 0xC2 could compare as negative and
  // match nothing.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1) return (b(0) >= 9 && b(0) <= 13) || b(0) == 32;
  if (s.size() == 2) return b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0);
  if (s.size() == 3) {
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return true;
    if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
      return true;
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return true;
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return true;
  }
  return false;
}

}  // namespace

std::size_t leading_space_length(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (is_space_sequence(s.substr(0, n))) return n;
  return 0;
}

std::size_t trailing_space_length(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (is_space_sequence(s.substr(s.size() - n))) return n;
  return 0;
}

bool contains_unicode_space(std::string_view s) {
  // Stepping by single bytes is enough: each sequence starts with an ASCII or lead byte, so none
  // begins inside a valid character.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (leading_space_length(s.substr(i)) > 0) return true;
  return false;
}

std::string_view trim_unicode(std::string_view s) {
  while (std::size_t n = leading_space_length(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_length(s)) s.remove_suffix(n);
  return s;
}

}  // namespace kelm::game::schema
