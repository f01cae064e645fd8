/*
 * Checks is_valid_utf8 against a table of accepted and refused byte strings, including sequences
 * cut off after one, two or three bytes and a continuation byte with no lead.
 */
#include "kelm/util/utf8_validate.h"

#include <gtest/gtest.h>

namespace kelm::util {
namespace {

TEST(Utf8Validate, ValidityTable) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x98\x80", true},  // ö € 😀
      {"\xff", false},
      {"\xc3", false},               // truncated
      {"\xe2\x82", false},           // truncated
      {"\xc0\xaf", false},           // overlong '/'
      {"\xe0\x80\xaf", false},       // overlong
      {"\xed\xa0\x80", false},       // surrogate
      {"\xf4\x90\x80\x80", false},   // above U+10FFFF
      {"\xf0\x9f\x98", false},       // truncated 4-byte
      {"a\x80z", false},             // stray continuation
  };
  // PrintToString escapes the bytes, so a failure on invalid text stays readable.
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_valid_utf8(text), ok) << ::testing::PrintToString(text);
}

}  // namespace
}  // namespace kelm::util
