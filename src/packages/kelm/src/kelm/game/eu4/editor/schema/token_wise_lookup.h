#pragma once
// A list of rule values found by their words: a script text matches a value when both have the
// same runs of non-space bytes, ignoring ASCII case. The schema walk asks this of every key of
// every effect and trigger block against lists of a thousand and more country tags, so the list
// is hashed once instead of scanned at each question.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm::game::eu4::editor::schema {

// Whether two texts have the same runs of non-space bytes, ignoring ASCII case.
bool same_words_ignoring_case(std::string_view a, std::string_view b);

// Equal for any two texts that `same_words_ignoring_case` calls the same.
std::uint64_t words_ignoring_case_hash(std::string_view text);

class TokenWiseLookup {
 public:
  TokenWiseLookup() = default;
  explicit TokenWiseLookup(std::span<const std::string> values);

  // Whether one of `values`, the list the lookup was built from, matches `text` word by word.
  bool contains(std::span<const std::string> values, std::string_view text) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries_;  // (hash, position), sorted
};

}  // namespace kelm::game::eu4::editor::schema
