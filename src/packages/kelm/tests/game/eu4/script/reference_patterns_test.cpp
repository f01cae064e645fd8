#include "kelm/game/eu4/script/reference_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kelm::game::eu4::script {
namespace {

std::vector<std::string> names(const std::vector<ReferenceMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.emplace_back(m.name);
  return out;
}

using Names = std::vector<std::string>;

TEST(ReferencePatterns, ParameterReferences) {
  const struct {
    const char* text;
    Names expected;
  } cases[] = {
      {"add_$amount$_gold", {"amount"}},
      {"$$", {}},
      {"$1abc$", {}},
      {"$_x1$ and $Y$", {"_x1", "Y"}},
      {"$a$b$", {"a"}},  // non-overlapping: the second "$" is taken by the first match
      {"$a b$", {}},
      {"$\xC3\xA9$", {}},
      {"", {}},
      {"$a$$b$", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(parameter_references(c.text)), c.expected) << c.text;
  const auto m = parameter_references("x = $amount$");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].begin, 4u);
  EXPECT_EQ(m[0].end, 12u);
}

TEST(ReferencePatterns, AliasWordsAreWholeUpperCaseWords) {
  const struct {
    const char* text;
    Names expected;
  } cases[] = {
      {"FROM PREV_owner ROOTS", {"FROM"}},
      {"root", {}},
      {"ROOT", {"ROOT"}},
      {"ROOT=FROM.THIS:PREV", {"ROOT", "FROM", "THIS", "PREV"}},
      {"ROOTFROM", {}},
      {"xROOT", {}},
      {"1ROOT", {}},
      {"ROOT1", {}},
      {"{ROOT}", {"ROOT"}},
      {"PREVPREV PREV", {"PREV"}},
      // Non-ASCII neighbours: letters and marks are word characters, punctuation is not.
      {"\xC3\xA9ROOT", {}},              // é before
      {"ROOT\xC3\xA9", {}},              // é after
      {"ROOT\xD0\x96", {}},              // Cyrillic Zhe after
      {"\xE4\xB8\xAD""FROM", {}},        // CJK ideograph before
      {"THIS\xCC\x81", {}},              // combining acute accent after
      {"\xD9\xA3PREV", {}},              // Arabic-Indic digit three before
      {"\xE2\x80\x94ROOT\xE2\x80\x94", {"ROOT"}},  // em dashes around
      {"\xC2\xA0""FROM\xC2\xA0", {"FROM"}},        // no-break spaces around
      {"\xC2\xABTHIS\xC2\xBB", {"THIS"}},          // guillemets around
      {"ROOT\xE2\x80\xBF", {}},                    // undertie (connector punctuation) after
      {"\xE2\x92\xB6ROOT", {}},                    // circled capital A (alphabetic symbol) before
      {"\xFFROOT\x80", {"ROOT"}},                  // malformed bytes are no word characters
  };
  for (const auto& c : cases) EXPECT_EQ(names(alias_words(c.text)), c.expected) << c.text;
  const auto m = alias_words("\xC3\xA9 ROOT");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].begin, 3u);
  EXPECT_EQ(m[0].end, 7u);
}

TEST(ReferencePatterns, WordCharacters) {
  for (char32_t c : {U'a', U'Z', U'0', U'_', U'\u00E9', U'\u0416', U'\u4E2D', U'\u0301', U'\u0663', U'\u2160', U'\u203F',
                     U'\u200D'}) {
    EXPECT_TRUE(is_unicode_word_char(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U' ', U'-', U'$', U'\u00A0', U'\u2014', U'\u00AB', U'\u3000', char32_t{0xD800}, char32_t{0x110000}}) {
    EXPECT_FALSE(is_unicode_word_char(c)) << static_cast<unsigned>(c);
  }
}

TEST(ReferencePatterns, UsableFromManyThreadsAtFirstUse) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(8);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    threads.emplace_back([&, i] { counts[i] = alias_words("ROOT FROM").size() + parameter_references("$a$").size(); });
  }
  for (auto& t : threads) t.join();
  for (auto n : counts) EXPECT_EQ(n, 3u);
}

}  // namespace
}  // namespace kelm::game::eu4::script
