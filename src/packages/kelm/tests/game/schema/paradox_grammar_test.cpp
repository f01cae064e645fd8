// The `paradox` grammar on small rule snippets: node kinds, fields, named and anonymous nodes,
// byte ranges, keyword and token precedence, and where ERROR and missing nodes appear.

#include "kelm/game/schema/syntax/paradox_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::game::schema::syntax {
namespace {

// Named nodes as an s-expression with field labels; leaves show their text.
std::string sexp(Node n) {
  // The label comes first, so it also precedes a missing node, for which the function returns
  // early because there is no text or child to print.
  std::string out;
  if (n.field() != FieldId::None) out += std::string(paradox_language()->field_name(n.field())) + ": ";
  if (n.is_missing()) return out + "(MISSING " + std::string(n.kind()) + ")";
  out += "(" + std::string(n.kind());
  bool named_child = false;
  for (std::uint32_t i = 0; i < n.child_count(); ++i) {
    const Node c = n.child(i);
    // Anonymous tokens such as `=` and braces are skipped, but a missing one is kept, otherwise an
    // unclosed block would print like a closed one.
    if (!c.is_named() && !c.is_missing()) continue;
    named_child = true;
    out += " " + sexp(c);
  }
  // Text is added when no child was printed, not just for true leaves. An empty map has two brace
  // children, both anonymous, so it prints as (map "{ }").
  if (!named_child && n.kind() != "source_file") out += " \"" + std::string(n.text()) + "\"";
  return out + ")";
}

// Prints the top-level nodes side by side without the root, so the expected trees in the table
// stay short.
std::string parse(std::string_view text) {
  Parser parser;
  EXPECT_TRUE(parser.set_language(paradox_language(), nullptr));
  const auto tree = parser.parse(text);
  EXPECT_TRUE(tree.has_value());
  std::string out;
  const Node root = tree->root_node();
  for (std::uint32_t i = 0; i < root.child_count(); ++i) {
    const Node c = root.child(i);
    if (!c.is_named()) continue;
    if (!out.empty()) out += " ";
    std::string s = sexp(c);
    // Statements directly under the root carry this field label. It is cut off because it would
    // repeat in nearly all cases; comments and errors have no such label and pass through
    // unchanged.
    constexpr std::string_view kField = "top_level_statement: ";
    if (s.starts_with(kField)) s = s.substr(kField.size());
    out += s;
  }
  return out;
}

// The name serves as the test name, so it must be unique and free of spaces and punctuation. The
// tree is compared as exact text, blanks included.
struct Case {
  const char* name;
  const char* input;
  const char* tree;
};

class GrammarCases : public ::testing::TestWithParam<Case> {};

TEST_P(GrammarCases, ProducesTheTree) {
  EXPECT_EQ(parse(GetParam().input), GetParam().tree) << GetParam().input;
}

// Many rows come in pairs that mark a boundary. Five joined FROMs form a scope keyword, six are an
// identifier. `if` is a keyword as a key but an identifier as a value. `"a#1b"` is a template
// string as a key and a plain string as a value. `<a>` is a reference, but a following `b` turns
// the whole into an identifier. A bracket with content may run to the end of the line, while
// `foo[]` is an error. The bytes C2 A0 are a no-break space, which joins words instead of
// separating them.
const Case kCases[] = {
    {"assignment", "a = b", "(statement (assignment key: (identifier \"a\") value: (simple_value (identifier \"b\"))))"},
    {"number_key_and_value", "12 = -3.5e2",
     "(statement (assignment key: (number \"12\") value: (simple_value (number \"-3.5e2\"))))"},
    {"map_value", "x = { a = 1 b }",
     "(statement (assignment key: (identifier \"x\") value: (map (statement (assignment key: (identifier \"a\") value: "
     "(simple_value (number \"1\")))) (statement (simple_value (identifier \"b\"))))))"},
    {"empty_block_is_a_map", "x = { }", "(statement (assignment key: (identifier \"x\") value: (map \"{ }\")))"},
    {"condition_keyword_reads_as_assignment", "trigger = { a = b }",
     "(statement (assignment key: (condition_keyword \"trigger\") value: (map (statement (assignment key: "
     "(identifier \"a\") value: (simple_value (identifier \"b\")))))))"},
    {"condition_keyword_with_plain_value", "if = yes",
     "(statement (assignment key: (condition_keyword \"if\") value: (simple_value (boolean \"yes\"))))"},
    {"logical_statement", "AND = { a }",
     "(statement (logical_statement keyword: (logical_keyword \"AND\") body: (map (statement (simple_value "
     "(identifier \"a\"))))))"},
    {"scope_statement", "FROMFROMFROMFROMFROM = { }",
     "(statement (scope_statement keyword: (scope_keyword \"FROMFROMFROMFROMFROM\") body: (map \"{ }\")))"},
    {"six_froms_are_an_identifier", "FROMFROMFROMFROMFROMFROM = { }",
     "(statement (assignment key: (identifier \"FROMFROMFROMFROMFROMFROM\") value: (map \"{ }\")))"},
    {"logical_keyword_needs_a_block", "AND = yes",
     "(ERROR (logical_keyword \"AND\")) (statement (simple_value (boolean \"yes\")))"},
    {"scope_keyword_inside_block_is_an_error", "x = { ROOT }",
     "(statement (assignment key: (identifier \"x\") value: (map (ERROR (scope_keyword \"ROOT\")))))"},
    {"condition_keyword_inside_block_is_an_error", "x = { if }",
     "(statement (assignment key: (identifier \"x\") value: (map (ERROR (condition_keyword \"if\")))))"},
    {"keywords_are_case_sensitive", "x = { root And YES }",
     "(statement (assignment key: (identifier \"x\") value: (map (statement (simple_value (identifier \"root\"))) "
     "(statement (simple_value (identifier \"And\"))) (statement (simple_value (identifier \"YES\"))))))"},
    {"scope_word_as_value_is_identifier", "x = ROOT",
     "(statement (assignment key: (identifier \"x\") value: (simple_value (identifier \"ROOT\"))))"},
    {"condition_word_as_value_is_identifier", "x = if",
     "(statement (assignment key: (identifier \"x\") value: (simple_value (identifier \"if\"))))"},
    {"scalar_keyword_value", "x = int",
     "(statement (assignment key: (identifier \"x\") value: (simple_value (scalar_keyword \"int\"))))"},
    {"boolean_key_is_an_error", "yes = x",
     "(statement (simple_value (boolean \"yes\"))) (ERROR \"=\") (statement (simple_value (identifier \"x\")))"},
    {"doc_comment", "## cardinality = 0..1\n### A documentation line",
     "(doc_attribute_comment \"## cardinality = 0..1\") (doc_attribute_comment \"### A documentation line\")"},
    {"hash_comments", "##\n###\n#### text\n# note", "(comment \"##\") (comment \"###\") (comment \"#### text\") (comment \"# note\")"},
    {"placeholder_then_identifier", "--- x",
     "(statement (simple_value (placeholder_value \"---\"))) (statement (simple_value (identifier \"x\")))"},
    {"block_comment_then_identifier", "--[[ a ]] b", "(comment \"--[[ a ]]\") (statement (simple_value (identifier \"b\")))"},
    {"unclosed_block_comment", "--[[ a\nb ] c",
     "(comment \"--[[ a\") (statement (simple_value (identifier \"b\"))) (ERROR \"]\") (statement (simple_value "
     "(identifier \"c\")))"},
    {"type_markers", "x = { type[army] int[0..100] alias_name[effect] <type>[x] foo[a = b] }",
     "(statement (assignment key: (identifier \"x\") value: (map (statement (simple_value (cwt_type_marker "
     "\"type[army]\"))) (statement (simple_value (cwt_type_marker \"int[0..100]\"))) (statement (simple_value "
     "(cwt_type_marker \"alias_name[effect]\"))) (statement (simple_value (cwt_type_marker \"<type>[x]\"))) "
     "(statement (simple_value (cwt_type_marker \"foo[a = b]\"))))))"},
    {"type_marker_to_end_of_line", "x = foo[bar\ny = 1",
     "(statement (assignment key: (identifier \"x\") value: (simple_value (cwt_type_marker \"foo[bar\")))) "
     "(statement (assignment key: (identifier \"y\") value: (simple_value (number \"1\"))))"},
    {"empty_brackets_fail_to_lex", "foo[]", "(statement (simple_value (identifier \"foo\"))) (ERROR (ERROR \"[\"))"},
    {"value_references", "x = { <a b> <a> <a>b <> }",
     "(statement (assignment key: (identifier \"x\") value: (map (statement (simple_value (cwt_value_ref \"<a b>\"))) "
     "(statement (simple_value (cwt_value_ref \"<a>\"))) (statement (simple_value (identifier \"<a>b\"))) "
     "(statement (simple_value (identifier \"<>\"))))))"},
    {"template_string_as_key", "\"a#1b\" = \"a#1b\"",
     "(statement (assignment key: (template_string \"\"a#1b\"\") value: (simple_value (string \"\"a#1b\"\"))))"},
    {"backslash_makes_a_string", "\"a#1\\b\" = x",
     "(statement (assignment key: (string \"\"a#1\\b\"\") value: (simple_value (identifier \"x\"))))"},
    {"variable_with_digits", "x = $123$",
     "(statement (assignment key: (identifier \"x\") value: (variable (identifier \"123\"))))"},
    {"embedded_variable", "a$p$b = c",
     "(statement (assignment key: (variable_embedded_identifier (identifier \"a\") (variable (identifier \"p\")) "
     "(identifier \"b\")) value: (simple_value (identifier \"c\"))))"},
    {"trailing_word_starting_an_assignment_is_not_embedded", "x = $p$\ny = 1",
     "(statement (assignment key: (identifier \"x\") value: (variable (identifier \"p\")))) (statement (assignment "
     "key: (identifier \"y\") value: (simple_value (number \"1\"))))"},
    {"macro_map", "[[p] a = b ]",
     "(statement (macro_map key: (identifier \"p\") (statement (assignment key: (identifier \"a\") value: "
     "(simple_value (identifier \"b\"))))))"},
    {"no_break_space_joins_words", "a\xC2\xA0" "b c", "(statement (simple_value (identifier \"a\xC2\xA0" "b\"))) (statement (simple_value (identifier \"c\")))"},
    {"dashes_inside_a_word", "a--b -- b", "(statement (simple_value (identifier \"a--b\"))) (comment \"-- b\")"},
    {"hash_inside_a_word", "a#b", "(statement (simple_value (identifier \"a\"))) (comment \"#b\")"},
    {"numbers_extended_by_word_characters", "x = { 12ab 5. 1e .5 -.5 - }",
     "(statement (assignment key: (identifier \"x\") value: (map (statement (simple_value (identifier \"12ab\"))) "
     "(statement (simple_value (identifier \"5.\"))) (statement (simple_value (identifier \"1e\"))) (statement "
     "(simple_value (number \".5\"))) (statement (simple_value (number \"-.5\"))) (statement (simple_value "
     "(identifier \"-\"))))))"},
    {"unclosed_block_gets_a_missing_brace", "x = { a",
     "(statement (assignment key: (identifier \"x\") value: (map (statement (simple_value (identifier \"a\"))) "
     "(MISSING }))))"},
    {"lone_brace_is_an_error", "{", "(ERROR \"{\")"},
    {"comment_between_key_and_value_stays_inside", "x =\n# c\n1",
     "(statement (assignment key: (identifier \"x\") (comment \"# c\") value: (simple_value (number \"1\"))))"},
};

// Uses the row's name in place of a running number, so a failing grammar case can be recognized
// and selected with a filter.
INSTANTIATE_TEST_SUITE_P(Paradox, GrammarCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParadoxGrammar, LanguageRecordDescribesTheGrammar) {
  const Language* lang = paradox_language();
  // Repeated calls must return the same record, so callers can compare languages by address.
  EXPECT_EQ(lang, paradox_language());
  EXPECT_EQ(lang->name, "paradox");
  EXPECT_EQ(lang->abi_version, 15u);
  // These counts change whenever a node kind or field is added to or removed from the grammar, so
  // this test must then change with it.
  EXPECT_EQ(lang->symbol_count, 53u);
  EXPECT_EQ(lang->field_count, 5u);
  EXPECT_EQ(lang->symbol_name(Symbol::VariableEmbeddedIdentifier), "variable_embedded_identifier");
  EXPECT_EQ(lang->field_id_for_name("top_level_statement"), FieldId::TopLevelStatement);
  // An unknown field name gives an empty result rather than FieldId::None.
  EXPECT_FALSE(lang->field_id_for_name("nope"));
  // The literal word `if` is an anonymous token; the named node seen in the trees above is the
  // keyword kind around such words.
  EXPECT_FALSE(lang->symbol_is_named(Symbol::KwIf));
  EXPECT_TRUE(lang->symbol_is_named(Symbol::ScopeKeyword));
}

TEST(ParadoxGrammar, ByteRangesFieldsAndCursorWalk) {
  Parser parser;
  ASSERT_TRUE(parser.set_language(paradox_language(), nullptr));
  // The two leading blanks and the final newline show that a node's range excludes the space
  // around it. `key` starts at byte 2 and the closing brace is byte 12, so the assignment covers 2
  // up to, but not including, 13.
  const std::string text = "  key = { v }\n";
  const auto tree = parser.parse(text);
  ASSERT_TRUE(tree);
  const Node statement = tree->root_node().child(0);
  const Node assignment = statement.child(0);
  EXPECT_EQ(assignment.kind(), "assignment");
  EXPECT_EQ(assignment.start_byte(), 2u);
  EXPECT_EQ(assignment.end_byte(), 13u);
  EXPECT_EQ(assignment.child_by_field_name("key").text(), "key");
  EXPECT_EQ(assignment.child_by_field_name("value").kind(), "map");
  // `body` is a real field of the grammar, but an assignment has none, so the lookup gives a null
  // node instead of failing.
  EXPECT_TRUE(assignment.child_by_field_name("body").is_null());

  // The cursor starts on the assignment itself. Its children are the key, the `=` and the value,
  // in that order.
  TreeCursor cursor(assignment);
  ASSERT_TRUE(cursor.goto_first_child());
  EXPECT_EQ(cursor.current_field_name(), "key");
  ASSERT_TRUE(cursor.goto_next_sibling());
  // Unlike sexp above, the cursor also visits anonymous tokens, so two steps are needed to get
  // from key to value.
  EXPECT_EQ(cursor.current_node().kind(), "=");
  EXPECT_FALSE(cursor.current_node().is_named());
  ASSERT_TRUE(cursor.goto_next_sibling());
  EXPECT_EQ(cursor.current_field_name(), "value");
  // A failed move leaves the cursor where it was, on the value, which is why going to the parent
  // still works afterwards.
  EXPECT_FALSE(cursor.goto_next_sibling());
  ASSERT_TRUE(cursor.goto_parent());
  EXPECT_EQ(cursor.current_node().kind(), "assignment");
}

// Opens 100000 blocks and closes none. A parser that used one stack frame per level could exhaust
// the stack here; the test needs a tree back, with the error flag set for the unclosed blocks.
TEST(ParadoxGrammar, DeepNestingDoesNotRecurseWithoutBound) {
  std::string text = "x = ";
  for (int i = 0; i < 100000; ++i) text += "{ ";
  Parser parser;
  ASSERT_TRUE(parser.set_language(paradox_language(), nullptr));
  const auto tree = parser.parse(text);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->root_node().has_error());
}

TEST(ParadoxGrammar, RefusesALanguageOfAnotherAbi) {
  // Works on a copy, because the record returned by paradox_language is shared with the other
  // tests.
  Language other = *paradox_language();
  other.abi_version = 14;
  Parser parser;
  std::string why;
  // The version is 14 where the grammar's own is 15, so the language is refused and the reason is
  // written to the string.
  EXPECT_FALSE(parser.set_language(&other, &why));
  EXPECT_FALSE(why.empty());
  // After the refusal the parser has no language, and parsing reports that with an empty result.
  EXPECT_FALSE(parser.parse("a = b"));
}

}  // namespace
}  // namespace kelm::game::schema::syntax
