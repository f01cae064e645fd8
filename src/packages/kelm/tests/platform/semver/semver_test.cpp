/*
 * Checks parsing, printing, ordering and requirement matching of semantic versions, mostly from
 * tables of text and expected result. Many version texts go through a shared helper that parses
 * them and reports a failure with the text, so the tests can work on plain values. Requirements
 * are parsed first and then asked whether they match a version. The rejection tables pin exact
 * message texts, so rewording a parser message means changing the row here.
 */
#include "kelm/platform/semver/semver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelm::platform::semver {
namespace {

// Turns a parse failure into a recorded test failure and goes on with a default Version, so that
// callers need no check of their own. The text after << is evaluated only when the expectation
// fails, which is the one case where error() holds something.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
  return parsed.value_or(Version{});
}

TEST(Version, ParsesAndPrintsCanonically) {
  const auto x = v("0.1.4-experimental");
  EXPECT_EQ(x.major, 0u);
  EXPECT_EQ(x.minor, 1u);
  EXPECT_EQ(x.patch, 4u);
  EXPECT_EQ(x.pre, "experimental");
  EXPECT_EQ(v("1.37.5").to_string(), "1.37.5");
  EXPECT_EQ(v("1.2.3-rc.1+build.007").to_string(), "1.2.3-rc.1+build.007");
  // This is 2^64 - 1, the largest major number that fits; one more is in the rejection table
  // below.
  EXPECT_EQ(v("18446744073709551615.0.0").major, UINT64_MAX);
}

TEST(Version, RejectsMalformedTextWithReasons) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "empty string, expected a semver version"},
      {"1.0", "unexpected end of input while parsing patch version number"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.", "unexpected end of input while parsing minor version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const auto& [text, message] : cases) {
    auto r = Version::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
    EXPECT_EQ(r.error().input, text);
  }
}

TEST(Version, PrecedenceFollowsSemver) {
  // The ordering example of the SemVer 2.0.0 text, ascending.
  const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",            "1.1.0",         "2.0.0",            "10.0.0"};
  // Comparing neighbours is enough for an ascending list: 12 entries give 11 pairs, and i + 1
  // stays in range. The pairs cover numeric identifiers below alphanumeric ones (alpha.1 before
  // alpha.beta) and numbers compared by value (beta.2 before beta.11).
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(v(ordered[i]), v(ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(v(ordered[i + 1]).precedence(v(ordered[i])) > 0);
  }
  // Build metadata: no precedence, but distinct values.
  EXPECT_TRUE(v("1.0.0+a").precedence(v("1.0.0+b")) == 0);
  EXPECT_NE(v("1.0.0+a"), v("1.0.0+b"));
  // The < operator breaks the tie that precedence leaves, with no build metadata sorting first,
  // which keeps it in step with !=.
  EXPECT_LT(v("1.0.0"), v("1.0.0+a"));
}

struct ReqCase {
  const char* req;
  const char* version;
  bool matches;
};

TEST(VersionReq, MatchTable) {
  // Parts left out widen the range: =1.37 takes any patch, and >1.2 starts at 1.3.0 because 1.2.9
  // still belongs to 1.2. Caret keeps the leftmost non-zero part fixed, so ^0.2.3 ends before
  // 0.3.0 and ^0.0.3 takes 0.0.3 alone, while ~1.2.3 ends before 1.3.0.
  const ReqCase cases[] = {
      // A bare version means caret.
      {"1.37.5", "1.37.5", true},
      {"1.37.5", "1.38.0", true},
      {"1.37.5", "1.37.4", false},
      {"1.37.5", "2.0.0", false},
      {"=1.37.5", "1.37.5", true},
      {"=1.37.5", "1.37.6", false},
      {"=1.37", "1.37.9", true},
      {"=1", "1.99.0", true},
      {"^0.2.3", "0.2.9", true},
      {"^0.2.3", "0.3.0", false},
      {"^0.0.3", "0.0.3", true},
      {"^0.0.3", "0.0.4", false},
      {"^0.0", "0.0.7", true},
      {"^0.0", "0.1.0", false},
      {"^0", "0.9.9", true},
      {"^1.2", "1.9.0", true},
      {"~1.2.3", "1.2.9", true},
      {"~1.2.3", "1.3.0", false},
      {"~1.2", "1.2.0", true},
      {"~1", "1.9.0", true},
      {">1.2.3", "1.2.4", true},
      {">1.2.3", "1.2.3", false},
      {">1.2", "1.2.9", false},
      {">1.2", "1.3.0", true},
      {">=1.2.3", "1.2.3", true},
      {"<1.2.3", "1.2.2", true},
      {"<1.2.3", "1.2.3", false},
      {"<=1.2", "1.2.9", true},
      {"<=1.2", "1.3.0", false},
      {">=1.2.0, <1.5.0", "1.4.9", true},
      {">=1.2.0, <1.5.0", "1.5.0", false},
      {"1.*", "1.7.3", true},
      {"1.*", "2.0.0", false},
      {"1.2.x", "1.2.5", true},
      {"*", "0.0.1", true},
      {"*", "99.0.0", true},
      // Pre-releases: only through a comparator on the same major.minor.patch with a pre-release.
      {"*", "1.0.0-beta", false},
      {"^1.2.3", "1.3.0-beta", false},
      {">=1.2.3-alpha", "1.2.3-beta", true},
      {">=1.2.3-alpha", "1.2.4-beta", false},
      {">=1.2.3-alpha", "1.2.4", true},
      {"^1.2.3-alpha.2", "1.2.3-alpha.10", true},
      {"^1.2.3-alpha.2", "1.2.3-alpha.1", false},
      {"=1.2.3-rc.1", "1.2.3-rc.1", true},
      {"<1.2.3", "1.2.3-rc.1", false},
      {">=1.0.0, <2.0.0-0", "2.0.0-alpha", false},
      {"  >= 1.2.3 ,< 2  ", "1.9.0", true},
  };
  for (const auto& c : cases) {
    auto req = VersionReq::parse(c.req);
    ASSERT_TRUE(req) << c.req << ": " << req.error().message;
    EXPECT_EQ(req->matches(v(c.version)), c.matches) << c.req << " vs " << c.version;
  }
}

TEST(VersionReq, CanonicalText) {
  const std::pair<const char*, const char*> cases[] = {
      {"*", "*"},        {"1.37.5", "^1.37.5"},  {"=1.37.5", "=1.37.5"},
      {">=1.2, <2", ">=1.2, <2"},                {"1.*", "1.*"},
      {"1.2.X", "1.2.*"}, {"~1.2.3-rc.1+b", "~1.2.3-rc.1"},
  };
  for (const auto& [text, canonical] : cases) {
    auto req = VersionReq::parse(text);
    ASSERT_TRUE(req) << text;
    EXPECT_EQ(req->to_string(), canonical);
    // The printed form must parse back to an equal requirement, even where the spelling changed on
    // the way: 1.37.5 gains its caret, X becomes * and the build metadata +b is dropped.
    EXPECT_EQ(VersionReq::parse(req->to_string()).value(), *req) << "round trip of " << text;
  }
  EXPECT_EQ(VersionReq::any().to_string(), "*");
}

TEST(VersionReq, RejectsMalformedRequirements) {
  // The messages show how far the parser got. In =>1.0 the = is taken as the operator, so > stands
  // where a number should; after the comma in "1.0," another comparator is due, so the major
  // number is reported missing.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty string, expected a semver version requirement"},
      {"*, 1.0", "wildcard req (*) must be the only comparator in the version req"},
      {"1.0, *", "wildcard req (*) must be the only comparator in the version req"},
      {"* 1", "unexpected character '1' after wildcard in version req"},
      {">=1.*", "unexpected wildcard after comparison operator"},
      {"1.0 2.0", "expected comma after version, found '2'"},
      {"1.0,", "unexpected end of input while parsing major version number"},
      {"=>1.0", "unexpected character '>' while parsing major version number"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"a.b.c", "unexpected character 'a' while parsing major version number"},
  };
  for (const auto& [text, message] : cases) {
    auto r = VersionReq::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

}  // namespace
}  // namespace kelm::platform::semver
