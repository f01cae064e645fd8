/*
 * Checks that patterns compile to a regex or come back as an error holding the pattern and a
 * message, and that a compiled one searches, matches whole texts and reports positions.
 */
#include "kelm/platform/regex/regex.h"

#include <gtest/gtest.h>

namespace kelm::platform::regex {
namespace {

TEST(Regex, SearchFullMatchAndFind) {
  auto re = Regex::compile("ide(a|o)s?");
  ASSERT_TRUE(re);
  EXPECT_TRUE(re->search("common/ideas/x.txt"));
  EXPECT_FALSE(re->full_match("common/ideas"));
  EXPECT_TRUE(re->full_match("ideas"));
  // The pair is the start and the one-past-end offset: "common/" fills 0 to 6, so "ideas" spans 7
  // to 12.
  EXPECT_EQ(re->find("common/ideas/x"), std::make_pair(std::size_t{7}, std::size_t{12}));
  EXPECT_FALSE(re->find("nothing").has_value());

  auto ci = Regex::compile("^IDEAS$", {.case_insensitive = true});
  EXPECT_TRUE(ci->search("ideas"));
  auto inline_flags = Regex::compile("(?i)^IDEAS$");
  EXPECT_TRUE(inline_flags->search("Ideas"));
  // Unicode-aware: one dot is one character.
  EXPECT_TRUE(Regex::compile("^K.ln$")->full_match("K\xc3\xb6ln"));
}

TEST(Regex, RefusesWhatRe2CannotDo) {
  for (const char* bad : {"(a", "a(?=b)", "(a)\\1", "[z-a]"}) {
    auto re = Regex::compile(bad);
    // Stops here on a pattern that compiled, as error() is read next.
    ASSERT_FALSE(re) << bad;
    EXPECT_EQ(re.error().pattern, bad);
    EXPECT_FALSE(re.error().message.empty());
  }
}

TEST(Regex, QuoteMetaMatchesLiterally) {
  const std::string text = "a.b*c(d)[e]";
  auto re = Regex::compile(quote_meta(text));
  ASSERT_TRUE(re);
  EXPECT_TRUE(re->full_match(text));
  // Unescaped, the dot would accept the X.
  EXPECT_FALSE(re->full_match("aXb*c(d)[e]"));
}

}  // namespace
}  // namespace kelm::platform::regex
