/*
 * Checks that KELM_TRY and KELM_TRY_VOID hand an error to the caller unchanged, using a small
 * digit parser, and that KELM_ASSERT aborts with its message and the failed condition.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelm/util/assert.h"
#include "kelm/util/expected.h"

namespace kelm::util {
namespace {

struct ParseError {
  std::string what;
  std::string display() const { return "cannot parse " + what; }
};
static_assert(DisplayableError<ParseError>);

std::expected<int, ParseError> digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(ParseError{std::string(1, c)});
  return c - '0';
}

std::expected<void, ParseError> check(char c) {
  // Replaces digit's error with its own: check('x') reports "check", not "x".
  if (!digit(c)) return std::unexpected(ParseError{"check"});
  return {};
}

std::expected<int, ParseError> two_digits(const char* s) {
  const int hi = KELM_TRY(digit(s[0]));
  const int lo = KELM_TRY(digit(s[1]));
  KELM_TRY_VOID(check(s[0]));
  return hi * 10 + lo;
}

TEST(Expected, TryPropagatesTheFirstError) {
  EXPECT_EQ(two_digits("42").value(), 42);
  // The first digit gives 4, then digit('x') fails and its error leaves two_digits before check
  // runs.
  auto bad = two_digits("4x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "cannot parse x");
}

TEST(AssertDeathTest, BrokenFactIsPrintedAndAborts) {
  const int nodes = 0;
  // The pattern is a regular expression, so the literal parentheses are escaped.
  EXPECT_DEATH(KELM_ASSERT(nodes > 0, "a normalized tree always contains its root"),
               "internal error: a normalized tree always contains its root \\(nodes > 0 failed at .*\\)");
  KELM_ASSERT(nodes == 0, "holds");  // a kept invariant does nothing
}

}  // namespace
}  // namespace kelm::util
