#include "util/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelm::util {
namespace {

TEST(Utf8Text, ValidityAndLossyDecoding) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE9", r},                           // windows-1252 byte
      {"a\xE2\x82", "a" + r},                // truncated sequence: one replacement
      {"\xE2\x82" "A", r + "A"},             // bad continuation: the byte is read again
      {"\xC0\xAF", r + r},                   // overlong lead
      {"\xED\xA0\x80", r + r + r},           // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},   // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(Utf8Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_white_space(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");
  EXPECT_EQ(trim_unicode_white_space("\xC2\xA9"), "\xC2\xA9");  // a non-space two-byte character
  EXPECT_EQ(trim_unicode_white_space("   "), "");
  EXPECT_EQ(trim_unicode_white_space_end("  a  "), "  a");
}

}  // namespace
}  // namespace kelm::util
