// An open localisation file: what is broken in its lines, and the hover of an entry's key.
#include "kelm_lsp/localisation/localisation_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_lsp::localisation_document_tests {
namespace {

using kelm::game::eu4::editor::position::PositionEncoding;

// Renders each diagnostic as `line:start-end code message`, with positions counted from zero and
// `-` for a missing code. The order of the diagnostics is compared too.
std::vector<std::string> shown(std::string_view text) {
  std::vector<Diagnostic> found;
  append_localisation_syntax_diagnostics(found, text, PositionEncoding::Utf16);
  std::vector<std::string> out;
  for (const Diagnostic& d : found)
    out.push_back(std::to_string(d.range.start.line) + ":" + std::to_string(d.range.start.character) + "-" +
                  std::to_string(d.range.end.character) + " " + d.code.value_or("-") + " " + d.message);
  return out;
}

TEST(LocalisationDocument, BrokenLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // A quote error spans from the key to the end of the line. In ` a:0 "A` the key is at 1 and the
  // line ends at 7, hence `1:1-7`; for `b` in the last case the span runs on over the trailing
  // comment to 23. Quotes in a comment after a closed text are no error, as `c` shows, and neither
  // are escaped quotes, a missing number after the colon or a byte order mark before the header.
  const std::vector<Case> cases = {
      {"whole entries", "\xEF\xBB\xBFl_english:\n a:0 \"A\"\n b: \"B \\\"quoted\\\"\" # note\n", {}},
      {"a text without its closing quote",
       "l_english:\n a:0 \"A\n b:0 \"B\"\n",
       {"1:1-7 localisation-syntax the text of `a` has no closing quote"}},
      {"after a character outside the basic plane", "l_english:\n \xF0\x9F\x98\x80:0 \"x\"\n c:0 \"\xF0\x9F\x98\x80\n",
       // The line's end counts the emoji as two UTF-16 units.
       {"1:0-1 localisation-syntax invalid localisation entry",
        "2:1-8 localisation-syntax the text of `c` has no closing quote"}},
      {"no language header", " a:0 \"A\"\n", {"0:0-1 localisation-syntax missing or invalid localisation header"}},
      {"a stray quote inside the text",
       "l_english:\n a:0 \"\"Fortified\"\n b:0 \"We\"ve\" # a \"note\"\n c:0 \"fine\" # it's \"ok\n",
       {"1:1-17 localisation-syntax the text of `a` has an unbalanced quote; write a quote inside the text as \\\"",
        "2:1-23 localisation-syntax the text of `b` has an unbalanced quote; write a quote inside the text as \\\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.text), c.expected) << c.name;
}

TEST(LocalisationDocument, KeyHover) {
  HoverInputs inputs;
  inputs.path = "/mod/localisation/a_l_english.yml";
  inputs.text = "l_english:\n my_key:0 \"My text\"\n other:0 \"\"\n";
  // Column 3 is inside `my_key`, which fills columns 1 to 6; the range ends at 7, just past its
  // last character.
  inputs.position = {1, 3};
  const auto hover = localisation_key_hover(inputs);
  ASSERT_TRUE(hover.has_value());
  EXPECT_EQ(hover->markdown, "**my_key** \xC2\xB7 localisation key\n\n\"My text\"");
  EXPECT_EQ(hover->range, (kelm::game::eu4::editor::position::Range{{1, 1}, {1, 7}}));
  // The text opens with its quote at column 10, so 12 is on the `y` of `My`. The key has a hover,
  // its text has none.
  inputs.position = {1, 12};
  EXPECT_FALSE(localisation_key_hover(inputs).has_value()) << "inside the text";
  inputs.position = {2, 2};
  EXPECT_EQ(localisation_key_hover(inputs)->markdown, "**other** \xC2\xB7 localisation key\n\n(empty text)");
}

}  // namespace
}  // namespace kelm_lsp::localisation_document_tests
