/*
 * Checks the glob language through tables of pattern, options, text and expected answer, then the
 * error texts, then sets of globs. A pattern is compiled once with its options and matched against
 * the whole text. A set is made by a builder that takes globs one at a time, each with its own
 * options, and afterwards reports the indices of those that match. The finished set is also
 * matched from several threads at once.
 */
#include "kelm/platform/glob/glob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelm::platform::glob {
namespace {

// The three flavours in use: match rules (star crosses '/'), engine load rules (literal
// separator) and ignore patterns (star crosses '/', case folded).
const GlobOptions kCrossing{};
const GlobOptions kLiteralSep{.literal_separator = true};
const GlobOptions kFolded{.case_insensitive = true};

// Options belong to the row because the same pattern and text can give opposite answers: "*.txt"
// matches "dir/a.txt" only where a star may cross '/'.
struct Case {
  const char* pattern;
  GlobOptions options;
  const char* text;
  bool matches;
};

TEST(Glob, MatchTable) {
  const Case cases[] = {
      {"*.txt", kCrossing, "a.txt", true},
      {"*.txt", kCrossing, "dir/a.txt", true},
      {"*.txt", kLiteralSep, "dir/a.txt", false},
      {"*.txt", kLiteralSep, "a.txt", true},
      {"*.txt", kLiteralSep, "a.txt.bak", false},  // whole text only
      {"a?c", kCrossing, "a/c", true},
      {"a?c", kLiteralSep, "a/c", false},
      {"a?c", kLiteralSep, "abc", true},
      {"a?c", kLiteralSep, "a\xc3\xa9" "c", true},  // one character, two bytes
      {"**", kLiteralSep, "any/depth/at/all", true},
      {"**/x.txt", kLiteralSep, "x.txt", true},
      {"**/x.txt", kLiteralSep, "a/b/x.txt", true},
      {"**/x.txt", kLiteralSep, "a/bx.txt", false},
      {"common/**", kLiteralSep, "common/ideas/a.txt", true},
      {"common/**", kLiteralSep, "common", false},
      {"a/**/b", kLiteralSep, "a/b", true},
      {"a/**/b", kLiteralSep, "a/x/y/b", true},
      {"a/**/b", kLiteralSep, "a/xb", false},
      {"a**b", kLiteralSep, "a/b", false},  // not a whole component: an ordinary star
      {"a**b", kLiteralSep, "axxb", true},
      {"[abc].txt", kLiteralSep, "b.txt", true},
      {"[abc].txt", kLiteralSep, "d.txt", false},
      {"[a-c]x", kLiteralSep, "bx", true},
      {"[!a-c]x", kLiteralSep, "dx", true},
      {"[!a-c]x", kLiteralSep, "ax", false},
      {"[^a]x", kLiteralSep, "bx", true},
      {"a[!b]c", kLiteralSep, "a/c", false},  // negated classes keep the separator literal
      {"a[!b]c", kCrossing, "a/c", true},
      {"[]]", kLiteralSep, "]", true},
      {"[!]]", kLiteralSep, "]", false},
      {"[a-]", kLiteralSep, "-", true},
      {"[*?]", kLiteralSep, "*", true},
      {"[*?]", kLiteralSep, "a", false},
      {"*.{txt,yml}", kLiteralSep, "a.yml", true},
      {"*.{txt,yml}", kLiteralSep, "a.csv", false},
      {"{common,events}/*.txt", kLiteralSep, "events/e.txt", true},
      {"x{,y}", kLiteralSep, "x", false},  // empty alternatives dropped by default
      {"x{,y}", {.empty_alternates = true}, "x", true},
      {"a,b", kLiteralSep, "a,b", true},  // comma outside braces is literal
      {"\\*.txt", kLiteralSep, "*.txt", true},
      {"\\*.txt", kLiteralSep, "a.txt", false},
      {"a\\{b", kLiteralSep, "a{b", true},
      {"a\\b", {.backslash_escape = false}, "a\\b", true},
      {"a.b", kLiteralSep, "axb", false},  // regex metacharacters are literal
      {"(x)+", kLiteralSep, "(x)+", true},
      {"*.TXT", kCrossing, "a.txt", false},
      {"*.TXT", kFolded, "Dir/A.txt", true},
      {"**/*.bak", kFolded, "common/X.BAK", true},
      {"*", kLiteralSep, "", true},
      {"", kLiteralSep, "", true},
      {"", kLiteralSep, "a", false},
      {"*", kCrossing, "line\nbreak", true},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern, c.options);
    // A pattern that does not compile ends the whole table, as there is no glob to match with; a
    // wrong answer only marks its row.
    ASSERT_TRUE(g) << c.pattern << ": " << g.error().display();
    // The regex made from the glob is printed too, so a failing row shows how its pattern was
    // translated.
    EXPECT_EQ(g->is_match(c.text), c.matches) << "glob " << c.pattern << " on " << c.text << " (regex " << g->regex()
                                               << ")";
  }
}

TEST(Glob, ErrorsNameTheProblem) {
  // "a[]" fails like "[abc": the ']' right after '[' is a member of the class, so nothing closes
  // it. Patterns are quoted as written, with a backslash shown once.
  const std::pair<const char*, const char*> cases[] = {
      {"[abc", "error parsing glob '[abc': unclosed character class; missing ']'"},
      {"a[]", "error parsing glob 'a[]': unclosed character class; missing ']'"},
      {"[z-a]", "error parsing glob '[z-a]': invalid range; 'z' > 'a'"},
      {"{a,b", "error parsing glob '{a,b': unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"a}", "error parsing glob 'a}': unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
      {"{a,{b}}", "error parsing glob '{a,{b}}': nested alternate groups are not allowed"},
      {"abc\\", "error parsing glob 'abc\\': dangling '\\'"},
  };
  for (const auto& [pattern, text] : cases) {
    auto g = Glob::compile(pattern);
    ASSERT_FALSE(g) << pattern;
    EXPECT_EQ(g.error().display(), text);
  }
}

TEST(GlobSet, MatchesAllMembersInOnePass) {
  GlobSet::Builder b;
  ASSERT_TRUE(b.add("*.txt", kLiteralSep));
  ASSERT_TRUE(b.add("common/**", kLiteralSep));
  ASSERT_TRUE(b.add("*.BAK", kFolded));  // per-glob flavours coexist in one set
  auto bad = b.add("[x");
  ASSERT_FALSE(bad);
  // message() holds only the problem, without the "error parsing glob" prefix and the pattern that
  // display() puts before it.
  EXPECT_EQ(bad.error().message(), "unclosed character class; missing ']'");
  // The refused glob takes no index, and the builder stays usable after it.
  EXPECT_EQ(b.size(), 3u);
  auto set = b.build();
  ASSERT_TRUE(set);
  // Glob 0 is not reported here: its star stops at '/', so it cannot reach across "common/".
  EXPECT_EQ(set->matches("common/a.txt"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(set->matches("a.txt"), (std::vector<std::size_t>{0}));
  // Glob 2 matches through both of its options: the star crosses "deep/" and case is ignored.
  EXPECT_EQ(set->matches("deep/x.bak"), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(set->is_match("a.txt"));
  EXPECT_FALSE(set->is_match("a.csv"));

  // Shared between threads without copies of state.
  std::vector<std::thread> threads;
  // Four threads add to one counter, so it is atomic. Each of the 4 * 1000 calls must match, and a
  // single wrong answer leaves the sum below 4000.
  std::atomic<int> hits{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) hits += set->is_match("common/x/y.txt") ? 1 : 0;
    });
  // All threads are joined before the count is read, and before the set they refer to goes away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 4000);
}

TEST(GlobSet, EmptySetMatchesNothing) {
  GlobSet empty;
  // Even the empty text, which the globs "" and "*" match, is refused when there are no globs.
  EXPECT_FALSE(empty.is_match(""));
  // Building without any glob is no error and gives a set that behaves like the default one.
  auto built = GlobSet::Builder().build();
  ASSERT_TRUE(built);
  EXPECT_TRUE(built->empty());
  EXPECT_TRUE(built->matches("x").empty());
}

}  // namespace
}  // namespace kelm::platform::glob
