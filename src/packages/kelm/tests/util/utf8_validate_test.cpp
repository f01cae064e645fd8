/*
 * Checks UTF-8 validation and the two lossy decoders, to_lossy_utf8, which returns its result, and
 * decode_utf8_lossy, which writes to a string. Bad input becomes U+FFFD, the bytes EF BF BD.
 */
#include "kelm/util/utf8_validate.h"

#include <gtest/gtest.h>

namespace kelm::util {
namespace {

TEST(Utf8Validate, AcceptsWellFormedAndRefusesOverlongsSurrogatesAndTruncation) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xC0\xAF", false},                             // overlong '/'
      {"\xE0\x80\xAF", false},                         // overlong
      {"\xED\xA0\x80", false},                         // surrogate
      {"\xF4\x90\x80\x80", false},                     // past U+10FFFF
      {"\xE2\x82", false},                             // truncated
      {"\xFF", false},
  };
  for (const auto& [bytes, valid] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(is_valid_utf8(bytes), valid);
  }
}

TEST(Utf8Validate, LossyRenderingReplacesEachMaximalInvalidSequence) {
  // The literal is split because a hex escape would otherwise take the following "b" as another
  // digit.
  EXPECT_EQ(to_lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_lossy_utf8("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");  // one replacement for the truncated pair
  EXPECT_EQ(to_lossy_utf8("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(to_lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
}

TEST(Utf8Test, LossyDecodingReplacesMaximalSubparts) {
  std::string out;
  // F0 9F 98 is a good start cut short, so it gives one replacement. C0 can't start a sequence and
  // A0 can't follow ED, so those bytes are replaced singly: two, then three.
  decode_utf8_lossy("a\xF0\x9F\x98" "b\xC0\x80" "c\xED\xA0\x80", out);
  EXPECT_EQ(out, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
  // U+10FFFF, the last code point.
  EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));
  // Puts a two-byte character at offset 100, inside a long ASCII run.
  EXPECT_TRUE(is_valid_utf8(std::string(100, 'x') + "\xC3\xA9" + std::string(50, 'y')));
}

}  // namespace
}  // namespace kelm::util
