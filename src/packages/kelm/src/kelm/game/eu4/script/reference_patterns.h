#pragma once
// The two patterns for references inside script text: parameters of scripted effects and
// triggers written between dollar signs ("$amount$"), and the scope alias words ROOT, FROM,
// THIS and PREV standing as whole words. Compiled once per process, used from any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::script {

struct ReferenceMatch {
  std::size_t begin = 0;   // byte offset of the whole match in the scanned text
  std::size_t end = 0;     // one past its last byte
  std::string_view name;   // capture group 1: the parameter name or the alias word

  friend bool operator==(const ReferenceMatch&, const ReferenceMatch&) = default;
};

// Every match of \$([A-Za-z_][A-Za-z0-9_]*)\$, left to right, non-overlapping.
std::vector<ReferenceMatch> parameter_references(std::string_view text);

// Every match of \b(ROOT|FROM|THIS|PREV)\b, left to right, where a word boundary is judged with
// Unicode word characters (letters, marks, decimal digits, letter numbers, connector
// punctuation), so "ROOTé" or "éFROM" hold no alias word.
std::vector<ReferenceMatch> alias_words(std::string_view text);

// Whether the code point counts as a word character for the alias word boundaries.
bool is_unicode_word_char(char32_t code_point);

}  // namespace kelm::game::eu4::script
