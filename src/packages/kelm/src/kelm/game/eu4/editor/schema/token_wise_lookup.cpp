/*
 * Compares texts as sequences of words with ASCII case ignored, and tests membership in a list by
 * binary search over word hashes. Comparison and hash split text through the same helper, so texts
 * that compare equal also hash equal. The lookup keeps hashes and positions but no text, so a
 * query must pass the list it was built from.
 */
#include "kelm/game/eu4/editor/schema/token_wise_lookup.h"

#include "kelm/util/ascii.h"

#include <algorithm>

namespace kelm::game::eu4::editor::schema {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The next run of non-space bytes of `text` from `at`, which moves past it; empty at the end.
std::string_view next_word(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_ascii_space(text[at])) ++at;
  const auto start = at;
  while (at < text.size() && !is_ascii_space(text[at])) ++at;
  return text.substr(start, at - start);
}

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

}  // namespace

bool same_words_ignoring_case(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (true) {
    const auto x = next_word(a, i);
    const auto y = next_word(b, j);
    // Both must run out together: "a b" against "a" is no match, while two blank texts match.
    if (x.empty() || y.empty()) return x.empty() && y.empty();
    if (!util::ascii_iequal(x, y)) return false;
  }
}

std::uint64_t words_ignoring_case_hash(std::string_view text) {
  std::uint64_t hash = kFnvOffset;
  std::size_t at = 0;
  for (auto word = next_word(text, at); !word.empty(); word = next_word(text, at)) {
    for (const char c : word) hash = (hash ^ static_cast<unsigned char>(util::ascii_lower(c))) * kFnvPrime;
    // Ending each word this way makes "ab c" and "a bc" feed different bytes to the hash.
    hash = (hash ^ static_cast<unsigned char>(' ')) * kFnvPrime;  // a space never occurs inside a word
  }
  return hash;
}

TokenWiseLookup::TokenWiseLookup(std::span<const std::string> values) {
  entries_.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    entries_.emplace_back(words_ignoring_case_hash(values[i]), static_cast<std::uint32_t>(i));
  std::ranges::sort(entries_);
}

bool TokenWiseLookup::contains(std::span<const std::string> values, std::string_view text) const {
  const std::uint64_t hash = words_ignoring_case_hash(text);
  // Position 0 is the lowest pair for this hash, so the search lands on the first of any equal
  // hashes. Different texts can share a hash, hence the word comparison below.
  auto it = std::ranges::lower_bound(entries_, std::pair<std::uint64_t, std::uint32_t>{hash, 0});
  for (; it != entries_.end() && it->first == hash; ++it)
    if (it->second < values.size() && same_words_ignoring_case(text, values[it->second])) return true;
  return false;
}

}  // namespace kelm::game::eu4::editor::schema
