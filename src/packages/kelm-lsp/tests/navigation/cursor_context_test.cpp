// The word under a cursor and the key it belongs to, on lines with CRLF ends, white space other
// than spaces, and cursors on either edge of a word.
#include "kelm_lsp/navigation/cursor_context.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm_lsp::cursor_context_tests {
namespace {

TEST(CursorContext, LinesOfAText) {
  EXPECT_EQ(cursor_line("a = 1\r\nb = 2\r\n", 0), "a = 1");
  EXPECT_EQ(cursor_line("a = 1\r\nb = 2\r\n", 2), "");
  EXPECT_EQ(cursor_line("a = 1\r\nb = 2\r\n", 3), std::nullopt);
  EXPECT_EQ(cursor_line("a\rb", 0), "a\rb");  // a lone CR ends no line
  EXPECT_EQ(cursor_line("", 0), "");
}

TEST(CursorContext, WordAndKey) {
  struct Case {
    std::string line;
    std::size_t column;
    std::string word;  // empty: none
    std::string key;   // empty: no key context
    KeyRole role = KeyRole::Key;
  };
  const Case cases[] = {
      {"a = b c", 6, "c", "a", KeyRole::Value},
      {"a = b c", 4, "b", "a", KeyRole::Value},
      {"a = b c", 0, "a", "a", KeyRole::Key},
      {"a = b c", 1, "a", "a", KeyRole::Key},          // right after the word
      {"a = b c", 99, "c", "a", KeyRole::Value},       // past the line: its last character
      {"a =  b", 3, "", ""},                           // between two spaces
      {"my_flag", 3, "my_flag", ""},                   // no "=" on the line
      {"= x", 2, "x", ""},                             // "=" first on the line
      {"{ = x", 4, "x", ""},                           // nothing that is a key before "="
      {"key\xC2\xA0=\xE2\x80\x83val.1", 10, "val.1", "key", KeyRole::Value},  // no-break and em spaces
      {"key\xE2\x80\x83= 1", 1, "key", "key", KeyRole::Key},
      {"set_country_flag = \"\xC3\x86r\" x", 26, "x", "set_country_flag", KeyRole::Value},
      {"", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " @" + std::to_string(c.column));
    const auto word = word_at(c.line, c.column);
    ASSERT_EQ(word.has_value(), !c.word.empty());
    if (!word) continue;
    EXPECT_EQ(word->text, c.word);
    EXPECT_EQ(c.line.substr(word->start, word->end - word->start), c.word);
    const auto key = key_context(c.line, *word);
    ASSERT_EQ(key.has_value(), !c.key.empty());
    if (!key) continue;
    EXPECT_EQ(key->key, c.key);
    EXPECT_EQ(key->role, c.role);
  }
}

}  // namespace
}  // namespace kelm_lsp::cursor_context_tests
