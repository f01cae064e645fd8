/*
 * Hand-builds small graphs and compares their JSON text, HTML page and written files with exact
 * expected strings. One small graph goes through the serializer, the page builder and the file
 * writers; a second one, holding two copies of one file, goes through the splitter that turns a
 * graph into an index and further pages. Several checks depend on the order of nodes in these
 * graphs, so a node added or moved there changes expectations further down. Tests that write use a
 * temporary directory of their own and share no state.
 */
#include "kelm/graph/semantic/semantic_graph_files.h"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/graph/semantic/semantic_graph_json.h"
#include "kelm/graph/semantic/semantic_page_template.h"
#include "testing/temp_dir.h"

namespace kelm::graph::semantic {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

SemanticGraphNode family_node(std::string family) {
  SemanticGraphNode node;
  // The id is built before the next line moves the string away; in the other order it would be
  // read from a moved-from value.
  node.id = "family:" + family;
  node.label = std::move(family);
  node.referenced = true;
  node.default_visible = true;
  return node;
}

// A family, a file with a scalar assignment, and a hidden block holding hostile text.
SemanticGraphArtifact small_artifact(std::string family = "common/ideas") {
  SemanticGraphArtifact artifact;
  artifact.family_id = family;
  SemanticGraphNode file;
  file.id = "file:a:common/ideas/a.txt";
  file.kind = SemanticNodeKind::ContributorFile;
  file.label = "common/ideas/a.txt";
  file.mod_id = "a";
  file.path = "common/ideas/a.txt";
  file.precedence = 1;
  // Set to false rather than left alone: the JSON test expects the member to be written for this
  // file, while the family node, which does not set it, has no such member.
  file.is_base_game = false;
  file.referenced = true;
  file.default_visible = true;
  file.scalar_assignment_count = 1;
  // The four values are label, value, line and column, and come out in that order in the JSON: x,
  // 1, 2, 3.
  file.evidence.scalar_assignments = {{"x", "1", 2, 3}};
  SemanticGraphNode block;
  block.id = "block:a:common/ideas/a.txt:4";
  block.kind = SemanticNodeKind::SemanticBlock;
  // This label would end a script element if it reached the page unescaped. The JSON test expects
  // it unchanged in the pretty layout, and the page test expects each "<" escaped in the embedded
  // one.
  block.label = "</script><b>x</b> @ 1";
  block.scope_id = 4;
  block.scope_kind = "block";
  // The nodes stand in id order: block, family, file. Tests that spoil a label through nodes[0]
  // rely on the block being first.
  artifact.nodes = {block, family_node(family), file};
  // The last three members are label, count and sample. The first edge leaves them out and the
  // second fills them, with quotes to be escaped. The second edge's target has no node here, so an
  // edge may name an id that the node list lacks.
  artifact.edges = {{SemanticEdgeKind::Contains, "family:" + family, file.id, std::nullopt, std::nullopt, std::nullopt},
                    {SemanticEdgeKind::ReferencesExternal, file.id, "external_target:Unknown:unknown", "k = \"v\"", 2,
                     "k = \"v\""}};
  return artifact;
}

// Serializes into an empty string, so the result is the JSON alone. A failure is reported with
// EXPECT because the fatal ASSERT macros need a function returning void.
std::string pretty(const SemanticGraphArtifact& artifact) {
  std::string out;
  EXPECT_TRUE(append_semantic_graph_json(out, artifact, JsonLayout::Pretty));
  return out;
}

// Pins the layout byte for byte: two-space indents, empty lists kept on one line as [], the
// default toggles in a fixed order, and no newline after the last brace.
TEST(SemanticGraphJson, EmptyGraphLayout) {
  SemanticGraphArtifact artifact;
  artifact.family_id = "events";
  EXPECT_EQ(pretty(artifact),
            "{\n  \"family_id\": \"events\",\n  \"defaults\": {\n    \"show_contains\": true,\n"
            "    \"show_overrides\": true,\n    \"show_intra_family_refs\": false,\n"
            "    \"show_cross_family_refs\": false,\n    \"show_external_refs\": false,\n"
            "    \"show_nested_blocks\": false,\n    \"show_evidence_leaves\": false,\n"
            "    \"show_unreferenced_blocks\": false,\n    \"show_unreferenced_definitions\": true\n  },\n"
            "  \"nodes\": [],\n  \"edges\": []\n}");
}

TEST(SemanticGraphJson, KeysLeftOutNeverNull) {
  const std::string json = pretty(small_artifact());
  // No text in the small graph contains this word, so finding it could only mean that an unset
  // member was written out.
  EXPECT_THAT(json, Not(HasSubstr("null")));
  EXPECT_EQ(json.back(), '}');
  // The block: a scope id but no evidence lists, no default_visible, no precedence.
  EXPECT_THAT(json, HasSubstr("\"label\": \"</script><b>x</b> @ 1\",\n      \"scope_id\": 4,\n"
                              "      \"scope_kind\": \"block\",\n      \"referenced\": false,\n"
                              "      \"resource_reference_count\": 0,\n      \"scalar_assignment_count\": 0,\n"
                              "      \"symbol_reference_count\": 0,\n      \"key_usage_count\": 0,\n"
                              "      \"alias_usage_count\": 0\n    },"));
  // The family: no optional member at all, default_visible only because it is true.
  EXPECT_THAT(json, HasSubstr("\"label\": \"common/ideas\",\n      \"referenced\": true,"));
  EXPECT_THAT(json, HasSubstr("\"alias_usage_count\": 0,\n      \"default_visible\": true\n    },"));
  // The file's evidence list sits in the node itself.
  EXPECT_THAT(json, HasSubstr("\"default_visible\": true,\n      \"scalar_assignments\": [\n        {\n"
                              "          \"label\": \"x\",\n          \"value\": \"1\",\n          \"line\": 2,\n"
                              "          \"column\": 3\n        }\n      ]\n    }"));
  EXPECT_THAT(json, HasSubstr("\"is_base_game\": false"));
  EXPECT_THAT(json, Not(HasSubstr("parse_ok_hint")));
  // Edges: containment without label, count or sample; references with all three, escaped.
  EXPECT_THAT(json, HasSubstr("\"kind\": \"contains\",\n      \"from\": \"family:common/ideas\",\n"
                              "      \"to\": \"file:a:common/ideas/a.txt\"\n    }"));
  // The label k = "v" gains one backslash before each quote in the JSON; the literal here shows
  // three because C++ needs its own escapes as well.
  EXPECT_THAT(json, HasSubstr("\"label\": \"k = \\\"v\\\"\",\n      \"count\": 2,\n      \"sample\": \"k = \\\"v\\\"\""));
}

TEST(SemanticGraphJson, InvalidUtf8FailsAndWritesNothing) {
  auto artifact = small_artifact();
  // The byte 0xff cannot occur anywhere in valid UTF-8, so this label fails whatever surrounds it.
  artifact.nodes[0].label = "bad \xff";
  for (const auto layout : {JsonLayout::Pretty, JsonLayout::ScriptEmbedded}) {
    // The serializer appends to a caller's string, so the string starts out non-empty to show that
    // a failed call adds nothing and removes nothing.
    std::string out = "kept";
    const auto result = append_semantic_graph_json(out, artifact, layout);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "semantic graph text is not valid UTF-8");
    EXPECT_EQ(out, "kept");
  }
  testing::TempDir dir;
  // Both writers must refuse the graph and leave no file behind, not even an empty one that could
  // pass for a result.
  EXPECT_FALSE(write_semantic_graph_json(dir.path() / "semantic-graph.json", artifact));
  EXPECT_FALSE(write_semantic_graph_html(dir.path(), artifact));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "semantic-graph.json"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "index.html"));
}

TEST(SemanticGraphPage, EscapesHostileTexts) {
  // The family name holds the five characters that matter in HTML text and attributes: ampersand,
  // both quotes and both angle brackets.
  const auto page = semantic_graph_page(small_artifact("we&\"'<>"));
  ASSERT_TRUE(page) << page.error();
  const std::string escaped = "we&amp;&quot;&#39;&lt;&gt;";
  EXPECT_THAT(*page, HasSubstr("<title>kelm semantic graph - " + escaped + "</title>"));
  EXPECT_THAT(*page, HasSubstr("<code id=\"family-id\">" + escaped + "</code>"));
  // Inside the data every "<" is the JSON escape, so no text can close the script element.
  const std::size_t data = page->find("<script id=\"semantic-graph-data\" type=\"application/json\">");
  // Fatal on failure, because the next search starts at this offset and the substring after it
  // needs a real position.
  ASSERT_NE(data, std::string::npos);
  // Takes the first closing tag after the data begins. If the label's own closing tag were left
  // unescaped, the search would stop inside the label, and the label check below would fail on the
  // cut text.
  const std::size_t end = page->find("</script>", data);
  const std::string json = page->substr(data, end - data);
  EXPECT_THAT(json, HasSubstr(R"("label":"\u003c/script>\u003cb>x\u003c/b> @ 1")"));
  EXPECT_THAT(json, HasSubstr(R"("family_id":"we&\"'\u003c>")"));
  // The embedded layout is a single line without spaces after colons, unlike the pretty layout of
  // the JSON file.
  EXPECT_THAT(json, Not(HasSubstr("\n")));
  EXPECT_EQ(page->find(std::string(kFamilyPlaceholder)), std::string::npos);
  EXPECT_EQ(page->find(std::string(kJsonPlaceholder)), std::string::npos);
}

TEST(SemanticGraphPage, DataIsNeverTakenForAPlaceholder) {
  auto artifact = small_artifact();
  // The label repeats the template's own markers. A fill that searched text it had already
  // inserted would replace them with the family name or the data, and the label would no longer
  // match.
  artifact.nodes[0].label = "__FAMILY__ __JSON__ {{x}}";
  const auto page = semantic_graph_page(artifact);
  ASSERT_TRUE(page);
  EXPECT_THAT(*page, HasSubstr(R"("label":"__FAMILY__ __JSON__ {{x}}")"));
}

TEST(SemanticGraphPage, LoadsNothingFromOutside) {
  // The bare template is examined, not a filled page, because a graph's own texts may well contain
  // an address or a double slash.
  const std::string_view page = semantic_page_template();
  // The list mixes ways to load something, such as addresses, imports and requests, with DOM
  // members that parse a string as markup and would let a label become elements.
  for (const std::string_view outside : {"http:", "https:", "//", "src=", "@import", "url(", "<link", "fetch(",
                                         "XMLHttpRequest", "innerHTML", "outerHTML", "insertAdjacentHTML"}) {
    // "//" would also be a comment; the page has none, so any occurrence is an address.
    EXPECT_EQ(page.find(outside), std::string_view::npos) << outside;
  }
  EXPECT_THAT(std::string(page), HasSubstr("<div id=\"details\">Select a node.</div>"));
}

TEST(SemanticGraphFiles, WriteBothFilesWhole) {
  testing::TempDir dir;
  const auto artifact = small_artifact();
  const auto json_path = dir.path() / "semantic-graph.json";
  const auto html_path = dir.path() / "index.html";
  // The temporary stream closes at the end of this statement, before the writer opens the same
  // path. The filler is far longer than the JSON, so a tail left over from it would break the
  // comparison below.
  std::ofstream(json_path) << std::string(100000, 'x');  // truncated, not appended to
  ASSERT_TRUE(write_semantic_graph_json(json_path, artifact));
  ASSERT_TRUE(write_semantic_graph_html(dir.path(), artifact));
  EXPECT_EQ(kelm::testing::slurp(json_path), pretty(artifact));
  // This graph is small enough for a single page, so the index must equal the page built directly,
  // without links.
  EXPECT_EQ(kelm::testing::slurp(html_path), semantic_graph_page(artifact).value());
  // The directory "no" does not exist and the JSON writer is not expected to create it. The error
  // has to name the path so that a user can tell which file failed.
  const auto missing = write_semantic_graph_json(dir.path() / "no" / "such.json", artifact);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("no/such.json"));
}

// Two mods' copies of one file: each copy defines one group; the mod's overrides the base's.
SemanticGraphArtifact two_file_artifact() {
  SemanticGraphArtifact artifact;
  artifact.family_id = "common/ideas";
  const auto make = [](std::string id, SemanticNodeKind kind, std::string label) {
    SemanticGraphNode node;
    node.id = std::move(id);
    node.kind = kind;
    node.label = std::move(label);
    return node;
  };
  const std::string base = "file:__game__eu4:common/ideas/x.txt";
  const std::string mod = "file:m:common/ideas/x.txt";
  const std::string base_def = "definition:resource:idea_group_definition:__game__eu4:common/ideas/x.txt:1:g";
  const std::string mod_def = "definition:resource:idea_group_definition:m:common/ideas/x.txt:1:g";
  const std::string block = "block:m:common/ideas/x.txt:9";
  // Listed in id order. The underscore sorts before lowercase letters, so the __game__eu4 entries
  // come before those of m, and the split pages are expected to keep this order.
  artifact.nodes = {make(block, SemanticNodeKind::SemanticBlock, "block @ 2"),
                    make(base_def, SemanticNodeKind::Definition, "g"),
                    make(mod_def, SemanticNodeKind::Definition, "g"),
                    family_node("common/ideas"),
                    make(base, SemanticNodeKind::ContributorFile, "common/ideas/x.txt"),
                    make(mod, SemanticNodeKind::ContributorFile, "common/ideas/x.txt")};
  const auto edge = [](SemanticEdgeKind kind, std::string from, std::string to) {
    return SemanticGraphEdge{kind, std::move(from), std::move(to), std::nullopt, std::nullopt, std::nullopt};
  };
  // Seven edges in all: five containments, from the family down to the block, and two overrides
  // that cross from the base copy to the mod's. The edge counts in the split test are taken from
  // this list.
  artifact.edges = {edge(SemanticEdgeKind::Contains, "family:common/ideas", base),
                    edge(SemanticEdgeKind::Contains, "family:common/ideas", mod),
                    edge(SemanticEdgeKind::Contains, base, base_def),
                    edge(SemanticEdgeKind::Contains, mod, mod_def),
                    edge(SemanticEdgeKind::Contains, mod_def, block),
                    edge(SemanticEdgeKind::Overrides, base, mod),
                    edge(SemanticEdgeKind::Overrides, base_def, mod_def)};
  return artifact;
}

// Keeps the node order, so comparing the result checks order as well as membership.
std::vector<std::string> ids(const SemanticGraphArtifact& artifact) {
  std::vector<std::string> out;
  for (const auto& node : artifact.nodes) out.push_back(node.id);
  return out;
}

TEST(SemanticGraphPages, ASmallFamilyIsOnePage) {
  const auto artifact = two_file_artifact();
  const auto pages = split_semantic_pages(artifact);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].relative_path, "index.html");
  EXPECT_EQ(pages[0].artifact.nodes, artifact.nodes);
  EXPECT_EQ(pages[0].artifact.edges, artifact.edges);
  // A lone page has no links at all, not even the entry with the empty key that leads back to an
  // index.
  EXPECT_TRUE(pages[0].links.empty());
}

TEST(SemanticGraphPages, ALargeFamilyHasAnIndexAndAPagePerFile) {
  const auto artifact = two_file_artifact();
  // With six nodes and seven edges the graph is well past a limit of 3, so it gives an index and
  // one page for each of its two files.
  const auto pages = split_semantic_pages(artifact, 3);
  ASSERT_EQ(pages.size(), 3u);
  // The index: the family and its files, each linked to its page.
  EXPECT_EQ(pages[0].relative_path, "index.html");
  EXPECT_EQ(ids(pages[0].artifact), (std::vector<std::string>{"family:common/ideas", "file:__game__eu4:common/ideas/x.txt",
                                                              "file:m:common/ideas/x.txt"}));
  // Page names count from 1 with five digits, in the order of the file nodes. These links are
  // written relative to the index, hence the files/ prefix.
  EXPECT_EQ(pages[0].links, (std::map<std::string, std::string>{{"file:__game__eu4:common/ideas/x.txt", "files/00001.html"},
                                                                {"file:m:common/ideas/x.txt", "files/00002.html"}}));
  EXPECT_EQ(pages[0].artifact.edges.size(), 3u);  // two contains, the files' override
  // The mod's page: its subtree, and the far ends of its edges, linked where they are shown.
  EXPECT_EQ(pages[2].relative_path, "files/00002.html");
  EXPECT_EQ(ids(pages[2].artifact),
            (std::vector<std::string>{"block:m:common/ideas/x.txt:9",
                                      "definition:resource:idea_group_definition:__game__eu4:common/ideas/x.txt:1:g",
                                      "definition:resource:idea_group_definition:m:common/ideas/x.txt:1:g",
                                      "family:common/ideas", "file:__game__eu4:common/ideas/x.txt",
                                      "file:m:common/ideas/x.txt"}));
  // Links on this page are relative to the files directory, so a sibling page has no prefix and
  // the index is one level up. The empty key leads to the index. The page's own file, definition
  // and block get no link, since they are already shown in full here.
  EXPECT_EQ(pages[2].links,
            (std::map<std::string, std::string>{
                {"", "../index.html"},
                {"definition:resource:idea_group_definition:__game__eu4:common/ideas/x.txt:1:g", "00001.html"},
                {"family:common/ideas", "../index.html"},
                {"file:__game__eu4:common/ideas/x.txt", "00001.html"}}));
  // The five are family to file, file to definition, definition to block, and the two overrides
  // coming in from the base copy.
  EXPECT_EQ(pages[2].artifact.edges.size(), 5u);
  // The base copy has no block, which leaves family to file, file to definition and the two
  // overrides going out.
  EXPECT_EQ(pages[1].artifact.edges.size(), 4u);
}

TEST(SemanticGraphPages, PagesAreWrittenAndStalePagesGo) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "files");
  std::ofstream(dir.path() / "files" / "00009.html") << "stale";
  ASSERT_TRUE(write_semantic_graph_html(dir.path(), two_file_artifact()));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "index.html"));
  // The default limit keeps this graph on one page, so the whole directory must go, not just the
  // old page in it; otherwise a former split would stay beside the new index.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "files"));
  const auto page = semantic_graph_page(two_file_artifact(), {{"x", "files/00001.html"}});
  ASSERT_TRUE(page);
  EXPECT_THAT(*page, HasSubstr(R"(<script id="semantic-graph-links" type="application/json">{"x":"files/00001.html"}</script>)"));
}

}  // namespace
}  // namespace kelm::graph::semantic
