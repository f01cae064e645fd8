#include "kelm/util/debug_quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelm::util {
namespace {

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      // C1 controls are decoded from their two bytes; other non-ASCII letters stay as written.
      {"\xC2\x80\xC2\x9F", R"("\u{80}\u{9f}")"},
      {"\xC2\xA0\xC3\xA9", "\"\xC2\xA0\xC3\xA9\""},
      {"\xC2", "\"\xC2\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(debug_quoted(input), expected) << input;
}

}  // namespace
}  // namespace kelm::util
