// Projection of rule files into records, and the load errors of malformed files.

#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/game/schema/syntax/paradox_tree.h"
#include "kelm/game/schema/syntax/projection.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace kelm::game::schema::syntax {
namespace {

// Keeps the text beside its nodes, since the nodes are valid only as long as the characters they
// view.
struct Projected {
  std::string text;  // the records view into it
  std::vector<SchemaNode> nodes;
};

// The text moves into the result before parsing, so the nodes view the stored string and not the
// parameter. A failed projection is recorded without ending the test and leaves `nodes` empty,
// which is why callers assert the size before indexing.
Projected project(std::string text) {
  Projected p{std::move(text), {}};
  Parser parser;
  EXPECT_TRUE(parser.set_language(paradox_language(), nullptr));
  const auto tree = parser.parse(p.text);
  auto nodes = project_source_file(*tree);
  EXPECT_TRUE(nodes) << (nodes ? "" : nodes.error().display());
  if (nodes) p.nodes = std::move(*nodes);
  return p;
}

// `trigger` is a keyword of the grammar, yet with a block it must come out as an ordinary
// assignment. Bare values in a block become `Item` nodes, and `scalar_text` reads through them to
// the value.
TEST(SchemaProjection, ConditionKeywordsAndBlocksBecomeAssignmentsAndMaps) {
  const auto p = project("trigger = { a = b }\nx = { a b }");
  ASSERT_EQ(p.nodes.size(), 2u);
  EXPECT_EQ(p.nodes[0].kind, SchemaNodeKind::Assignment);
  EXPECT_EQ(p.nodes[0].scalar.text, "trigger");
  EXPECT_EQ(p.nodes[0].child->kind, SchemaNodeKind::Map);
  const auto* items = block_items(*p.nodes[1].child);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].kind, SchemaNodeKind::Item);
  EXPECT_EQ(scalar_text((*items)[1]), "b");
}

TEST(SchemaProjection, ScalarKindsAndTexts) {
  const auto p = project(
      "a = yes\nb = true\nc = false\ntype[army] = type[army]\nd = int[0..100]\ne = scope[country]\n"
      "\"quoted key\" = \"va\\\"l\"\nf = $p$\na$p$b\n");
  ASSERT_EQ(p.nodes.size(), 9u);
  // `yes`, `true` and `false` are all booleans, and their text is reduced to `yes` or `no`
  // whatever the file spelled.
  EXPECT_EQ(p.nodes[0].child->scalar.kind, SchemaScalarKind::Boolean);
  EXPECT_EQ(scalar_text(*p.nodes[0].child), "yes");
  EXPECT_EQ(scalar_text(*p.nodes[1].child), "yes");
  EXPECT_EQ(scalar_text(*p.nodes[2].child), "no");
  EXPECT_EQ(bool_value(*p.nodes[2].child), false);
  // The same `type[army]` is a plain identifier as a key but a type marker as a value.
  EXPECT_EQ(p.nodes[3].scalar.kind, SchemaScalarKind::Identifier);
  EXPECT_EQ(p.nodes[3].scalar.text, "type[army]");
  EXPECT_EQ(p.nodes[3].child->kind, SchemaNodeKind::TypeMarker);
  EXPECT_EQ(p.nodes[3].child->marker, TypeMarkerKind::Type);
  EXPECT_EQ(p.nodes[4].child->marker, TypeMarkerKind::Primitive);
  EXPECT_EQ(p.nodes[5].child->marker, TypeMarkerKind::Other);
  EXPECT_EQ(p.nodes[6].scalar.kind, SchemaScalarKind::String);
  EXPECT_EQ(p.nodes[6].scalar.text, "quoted key");
  // The outer quotes are dropped but the escape stays, so the text still holds the backslash
  // before the inner quote.
  EXPECT_EQ(p.nodes[6].child->scalar.text, "va\\\"l");
  EXPECT_EQ(p.nodes[7].child->scalar.kind, SchemaScalarKind::Variable);
  EXPECT_EQ(p.nodes[7].child->scalar.text, "p");
  // A value that is wholly `$p$` is a variable named `p`. With text around it, as in `a$p$b`, it
  // is a template that keeps its dollar signs, and standing without `=` it is an item.
  EXPECT_EQ(p.nodes[8].kind, SchemaNodeKind::Item);
  EXPECT_EQ(p.nodes[8].child->scalar.kind, SchemaScalarKind::Template);
  EXPECT_EQ(p.nodes[8].child->scalar.text, "a$p$b");
}

// Comments between statements become nodes without their markers, and `##` sets `doc`. The comment
// between `x =` and its value gets no node, which leaves five.
TEST(SchemaProjection, MacroMapsCommentsAndSpans) {
  const auto p = project("[[p] a = b ]\n--[[ line one\n line two ]]\n-- note\n## doc text\nx =\n# lost\n1\n");
  ASSERT_EQ(p.nodes.size(), 5u);
  EXPECT_EQ(p.nodes[0].kind, SchemaNodeKind::MacroMap);
  EXPECT_EQ(p.nodes[0].scalar.text, "p");
  ASSERT_EQ(p.nodes[0].children.size(), 1u);
  EXPECT_EQ(p.nodes[0].children[0].kind, SchemaNodeKind::Assignment);
  EXPECT_EQ(p.nodes[1].text, "line one\n line two");
  EXPECT_FALSE(p.nodes[1].doc);
  EXPECT_EQ(p.nodes[2].text, "note");
  EXPECT_TRUE(p.nodes[3].doc);
  EXPECT_EQ(p.nodes[3].text, "doc text");
  EXPECT_EQ(p.nodes[4].kind, SchemaNodeKind::Assignment);
  // The span runs from the key to the end of the value, end excluded, so the text cut out still
  // contains the comment that has no node.
  EXPECT_EQ(p.text.substr(p.nodes[4].span.start, p.nodes[4].span.end - p.nodes[4].span.start), "x =\n# lost\n1");
}

// An empty file is valid and gives no nodes, while a file of comments alone gives one node for
// each.
TEST(SchemaProjection, EmptyAndCommentOnlyFilesLoad) {
  EXPECT_TRUE(project("").nodes.empty());
  EXPECT_EQ(project("# a\n## b\n").nodes.size(), 2u);
}

struct BadRule {
  const char* name;
  const char* text;
  const char* message;
};

class MalformedRuleFiles : public ::testing::TestWithParam<BadRule> {};

// Compares the whole message, so a change to its wording, byte span or line number must be carried
// into the table below.
TEST_P(MalformedRuleFiles, FailWithFileAndLine) {
  compile::SchemaGraph graph;
  const auto r = compile::load_rule_text(graph, "rules/bad.cwt", GetParam().text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Schema, MalformedRuleFiles,
    ::testing::Values(
        BadRule{"lone_brace", "{", "syntax projection failed: unexpected node `ERROR` at byte span 0..1 in `rules/bad.cwt` at line 1"},
        BadRule{"keyword_without_block", "a = b\nAND = yes\n",
                "syntax projection failed: unexpected node `ERROR` at byte span 6..11 in `rules/bad.cwt` at line 2"},
        BadRule{"error_inside_block", "x = {\n  y = 1\n  ROOT\n}\n",
                "syntax projection failed: unexpected node `ERROR` at byte span 16..20 in `rules/bad.cwt` at line 3"},
        BadRule{"unclosed_block", "x = {\n  y = 1\n",
                "syntax projection failed: missing `}` at byte span 13..13 in `rules/bad.cwt` at line 2"},
        BadRule{"invalid_path_option", "types = { type[t] = { path = \"game/../x\" } }",
                "invalid schema `rules/bad.cwt`: `t` declares an invalid path: invalid game path `../x`: "
                "the path has a `..` component"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaLoader, ALoadStopsAtTheFirstBadFileAndNamesIt) {
  namespace fs = std::filesystem;
  const auto root = fs::temp_directory_path() / ("kelm-schema-load-" + std::to_string(std::random_device{}()));
  fs::create_directories(root / "sub");
  std::ofstream(root / "a.cwt") << "x = { y = int }\n";
  std::ofstream(root / "sub" / "b.cwt") << "ok = int\n\nz = {\n";
  // The id can be computed although one file is malformed, so the failure has to come from the
  // load itself.
  const auto id = source::compute_schema_id(root);
  ASSERT_TRUE(id);
  const auto pack = compile::load_schema_pack(root, *id);
  ASSERT_FALSE(pack);
  EXPECT_EQ(pack.error().kind, CwtLoadError::Kind::Projection);
  // Only the full path and line are looked for, because the directory name differs on every run.
  EXPECT_NE(pack.error().display().find((root / "sub" / "b.cwt").string() + "` at line 3"), std::string::npos)
      << pack.error().display();
  fs::remove_all(root);
}

}  // namespace
}  // namespace kelm::game::schema::syntax
