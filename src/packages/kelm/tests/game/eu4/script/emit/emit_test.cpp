/*
 * Builds syntax trees by hand, writes them as script text and compares the result character by
 * character. A second group of checks parses script, writes it and parses it again, to show that
 * the meaning survives even where the layout changes. The parser therefore acts as the judge of
 * the emitter, and a change to either side can fail the round trip.
 */
#include "kelm/game/eu4/script/emit/emit.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::script::emit {
namespace {

using parser::AstStatement;
using parser::AstValue;
using parser::ScalarValue;
using parser::SpanRange;

// These builders leave the source spans empty, so the expected text rests on keys, values and
// nesting alone.
AstStatement assign(std::string key, AstValue value) { return AstStatement::assignment(std::move(key), {}, std::move(value), {}); }
AstValue scalar(ScalarValue v) { return AstValue::scalar(std::move(v), {}); }
AstValue block(std::vector<AstStatement> items) { return AstValue::block(std::move(items), {}); }
AstStatement item(AstValue v) { return AstStatement::item(std::move(v), {}); }

TEST(EmitTest, Layout) {
  EXPECT_EQ(emit_statements({}), "");
  EXPECT_EQ(emit_statements({assign("a", scalar(ScalarValue::identifier("b")))}), "a = b\n");
  EXPECT_EQ(emit_statements({assign("a", scalar(ScalarValue::string("say \"hi\"")))}), "a = \"say \"hi\"\"\n");
  EXPECT_EQ(emit_statements({assign("a", block({item(scalar(ScalarValue::identifier("a"))),
                                               item(scalar(ScalarValue::identifier("b"))),
                                               item(scalar(ScalarValue::identifier("c")))}))}),
            "a = {\n\ta\n\tb\n\tc\n}\n");
  EXPECT_EQ(emit_statements({assign("a", block({}))}), "a = {\n}\n");
  // Numbers are built from text and written back unchanged: 1.500 keeps its trailing zeros.
  EXPECT_EQ(emit_statements({item(block({item(scalar(ScalarValue::number("1.500")))}))}), "{\n\t1.500\n}\n");
  EXPECT_EQ(emit_statements({assign("x", block({AstStatement::comment("note", {}),
                                               assign("y", scalar(ScalarValue::boolean(false)))}))}),
            "x = {\n\t# note\n\ty = no\n}\n");
  // The indent string is repeated once per enclosing block, so c, two blocks deep, gets eight
  // spaces.
  EXPECT_EQ(emit_statements_with_indent(
                {assign("a", block({assign("b", block({assign("c", scalar(ScalarValue::boolean(true)))}))}))}, "    "),
            "a = {\n    b = {\n        c = yes\n    }\n}\n");
  EXPECT_EQ(emit_native_statements({assign("a", scalar(ScalarValue::number("-1")))}), "a = -1\n");
}

TEST(EmitTest, KeysThatCannotStandBareAreQuoted) {
  struct Case {
    std::string key;
    bool quoted;
  };
  // A key needs quotes when it is empty or when bare text would be split or read as a block, an
  // assignment, a string or a comment. The bytes C2 A0 are a no-break space in UTF-8, which counts
  // here like a blank or a tab.
  const Case cases[] = {{"plain_key", false}, {"1444.11.11", false}, {"yes", false}, {"a>", false},
                        {"", true},           {"two words", true},  {"a=b", true},  {"{", true},
                        {"}", true},          {"#x", true},         {"\"q", true},  {"\xC2\xA0x", true},
                        {"tab\tkey", true}};
  for (const auto& c : cases) EXPECT_EQ(key_needs_quotes(c.key), c.quoted) << c.key;
}

TEST(EmitTest, RoundTripsParseBackToTheSameReading) {
  const std::string source =
      "# header\nnamespace = test\ncountry_event = {\n\tid = test.1\n\ttitle = \"a \\\"quoted\\\" title\"\n"
      "\t\"key with spaces\" = { 1 2.5 -3 }\n\toption = { name = yes ai_chance = { factor = 0.5 } }\n\t{ } \n}\n";
  const auto first = parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, source);
  ASSERT_TRUE(first.diagnostics.empty());
  const std::string written = emit_statements(first.statements);
  const auto again = parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, written);
  EXPECT_TRUE(again.diagnostics.empty()) << written;
  // The trees are compared by reading, not the texts by character, because the emitter puts each
  // block item on its own line while the source packs several into one.
  EXPECT_TRUE(parser::reads_the_same(first.statements, again.statements)) << written;

  // Keys the program builds, and a Lua block comment spanning lines, stay out of live script.
  std::vector<AstStatement> built = {
      AstStatement::comment("[[ first line\nb = 2\n]]", {}),
      assign("a key", scalar(ScalarValue::identifier("v"))),
      assign("", block({})),
  };
  const std::string text = emit_statements(built);
  // Each line of the comment gets its own #. With a single one at the front, b = 2 would become a
  // live assignment.
  EXPECT_EQ(text, "# [[ first line\n# b = 2\n# ]]\n\"a key\" = v\n\"\" = {\n}\n");
  const auto back = parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, text);
  EXPECT_TRUE(back.diagnostics.empty());
  // Three built statements come back as five: the comment returns as three, one per line, so the
  // two assignments stand at indexes 3 and 4.
  ASSERT_EQ(back.statements.size(), 5u);
  EXPECT_TRUE(back.statements[1].is_comment());
  EXPECT_EQ(back.statements[3].key(), "a key");
  EXPECT_EQ(back.statements[4].key(), "");
}

}  // namespace
}  // namespace kelm::game::eu4::script::emit
