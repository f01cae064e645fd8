/*
 * Checks how the three export graphs (calls, mod dependencies, definition dependencies) become DOT
 * and JSON text, and how those texts reach the disk. Small hand-built graphs feed the renderers,
 * whose output is compared as whole strings, so order, indentation and omitted members all count.
 * The file tests write into temporary directories and look at names, contents and what remains
 * after a failure. The last test hands rendered graphs, some full of quotes and backslashes, to
 * the Graphviz program and is skipped where that is not installed.
 */
#include "kelm/graph/export/graph_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/inventory_fixture.h"
#include "kelm/graph/export/graph_dot.h"
#include "kelm/graph/export/graph_json.h"
#include "testing/temp_dir.h"

namespace kelm::graph::export_ {
namespace {

// Written as its two UTF-8 bytes, so the expected label does not depend on the encoding the
// compiler assumes for this source.
const char* const kTimes = "\xc3\x97";  // ×

// Path and line vary; the fixed column 3, reference and caller "m" come back in the expected JSON
// below.
CallSite site_at(std::string path, std::uint64_t line) {
  return {std::move(path), line, 3, "scripted_effect", "e", "m"};
}

// One node of each kind of presence and one edge of each kind.
CallGraph small_call_graph() {
  CallGraph graph;
  // The last node belongs to "__game__eu4", which the DOT label shows as "base-game", while other
  // mod ids are printed as they are.
  graph.nodes = {
      {"def:1", CallNodeKind::Definition, "scripted_effect", "e", "m", "common/x.txt", 2, 1},
      {"file:m:common/y.txt", CallNodeKind::File, std::nullopt, std::nullopt, "m", "common/y.txt", std::nullopt,
       std::nullopt},
      {"unresolved:scripted_effect:gone", CallNodeKind::Unresolved, "scripted_effect", "gone", std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"def:3", CallNodeKind::Definition, "scripted_effect", "base_fx", "__game__eu4", "common/z.txt", 1, 1},
  };
  // The edges name def:0, def:2 and def:4, which have no node here: the renderers write the ends
  // of an edge as given and do not look them up. The three hints cover the choices of label:
  // matched by descriptor name, declared without a match kind, and no flag at all, which reads
  // "undeclared".
  graph.edges = {
      {CallEdgeKind::Calls, "file:m:common/y.txt", "def:1", std::nullopt, std::nullopt, {site_at("common/y.txt", 4)}},
      {CallEdgeKind::Overrides, "def:0", "def:1", std::nullopt, std::nullopt, {}},
      {CallEdgeKind::DeclaredDependencyHint, "def:1", "def:2", true, DependencyMatchKind::DescriptorName, {}},
      {CallEdgeKind::DeclaredDependencyHint, "def:1", "def:3", true, DependencyMatchKind::None, {}},
      {CallEdgeKind::DeclaredDependencyHint, "def:1", "def:4", std::nullopt, std::nullopt, {}},
  };
  return graph;
}

// The three edges differ in their match kind. The last has none, which DOT labels "unmatched" and
// JSON expresses by leaving the member out.
ModDependencyGraph small_mod_graph() {
  ModDependencyGraph graph;
  graph.nodes = {{"__game__eu4", ModNodeKind::BaseGame, "base-game", "__game__eu4"},
                 {"a", ModNodeKind::Mod, "Say \"hi\"", "a"},
                 {"missing:x", ModNodeKind::MissingDependency, "x", std::nullopt}};
  const std::string declares(kDeclaresDependency);
  graph.edges = {{"a", "__game__eu4", declares, DependencyMatchKind::ModId},
                 {"a", "b", declares, DependencyMatchKind::DescriptorName},
                 {"a", "missing:x", declares, std::nullopt}};
  return graph;
}

// An edge starts at a bare mod id and ends at a node id. The second edge has three sites in two
// files, so its label "refs ×3" shows that sites are counted, not files; an edge with a single
// site reads plain "refs".
DefinitionDependencyGraph small_definition_graph() {
  DefinitionDependencyGraph graph;
  graph.nodes = {{"b:event:b.1", "b", "event", "b.1", "events/b.txt", 3},
                 {"c:scripted_effect:fx", "c", "scripted_effect", "fx", "common/c.txt", 1}};
  graph.edges = {{"a", "b:event:b.1", "b", "event", "b.1", {{"a.txt", 1, 1}}},
                 {"a", "c:scripted_effect:fx", "c", "scripted_effect", "fx",
                  {{"a.txt", 2, 1}, {"a.txt", 3, 1}, {"b.txt", 1, 1}}},
                 {"b", "c:scripted_effect:fx", "c", "scripted_effect", "fx", {{"b.txt", 2, 1}}}};
  return graph;
}

// Puts newlines between the parts and none after the last, so the comparisons also require that a
// DOT text ends with its closing brace.
std::string lines(std::initializer_list<std::string_view> parts) { return fmt::format("{}", fmt::join(parts, "\n")); }

// A graph without nodes still gives a complete document: the DOT header and brace, and both JSON
// arrays, each closed on its own line.
TEST(GraphDot, EmptyCallGraph) {
  EXPECT_EQ(call_graph_dot({}), "digraph kelm_calls {\n\trankdir=LR;\n\tnode [fontname=\"monospace\"];\n}");
  EXPECT_EQ(call_graph_json({}).value(), "{\n  \"nodes\": [],\n  \"edges\": []\n}");
}

TEST(GraphDot, CallGraphStylesAndLabels) {
  // Inside the raw strings \n is a backslash and an n, the line break of a Graphviz label, while
  // each statement starts with a real tab. The delimiter ~ is needed where the text itself
  // contains a closing parenthesis followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(
      call_graph_dot(small_call_graph()),
      lines({"digraph kelm_calls {", "\trankdir=LR;", "\tnode [fontname=\"monospace\"];",
             R"(	"def:1" [shape=box,style=filled,fillcolor="lightskyblue",)"
             R"(label="scripted_effect\ne\nm\ncommon/x.txt"])",
             R"(	"file:m:common/y.txt" [shape=note,style=filled,fillcolor="lightgoldenrod1",)"
             R"(label="file\nm\ncommon/y.txt"])",
             R"(	"unresolved:scripted_effect:gone" [shape=diamond,style=filled,fillcolor="indianred1",)"
             R"(label="scripted_effect\ngone"])",
             R"(	"def:3" [shape=box,style=filled,fillcolor="lightskyblue",)"
             R"(label="scripted_effect\nbase_fx\nbase-game\ncommon/z.txt"])",
             R"(	"file:m:common/y.txt" -> "def:1" [style=solid,label="Calls"])",
             R"(	"def:0" -> "def:1" [style=dotted,label="Overrides"])",
             R"~(	"def:1" -> "def:2" [style=bold,label="declared (by descriptor name)"])~",
             R"(	"def:1" -> "def:3" [style=bold,label="declared"])",
             R"(	"def:1" -> "def:4" [style=bold,label="undeclared"])", "}"}));
}

// The overlap kinds share the box and differ in fill colour. In the texts a quote gets a backslash
// and a backslash is doubled, so dir\file.txt becomes dir\\file.txt. Empty or absent parts are
// dropped from the label without leaving a blank line: def:2 has an empty name, an empty mod id
// and no path, and its label is just "event".
TEST(GraphDot, OverlapKindsAndEscapedTexts) {
  CallGraph graph;
  graph.nodes = {
      {"def:1", CallNodeKind::MergeCandidateDefinition, "event", "say \"x\"", "m\"1", R"(dir\file.txt)", 1, 1},
                 {"def:2", CallNodeKind::DiscardableDefinition, "event", "", "", std::nullopt, 1, 1},
                 {"def:3", CallNodeKind::OvershadowConflictDefinition, "event", "n", "m", "p", 1, 1}};
  // The dashed style follows from the kind of the edge: its target def:2 is not an unresolved
  // node. Ids need escaping as much as labels, hence the quote in the starting id.
  graph.edges = {{CallEdgeKind::UnresolvedCall, "def:\"1", "def:2", std::nullopt, std::nullopt, {}}};
  EXPECT_EQ(call_graph_dot(graph),
            lines({"digraph kelm_calls {", "\trankdir=LR;", "\tnode [fontname=\"monospace\"];",
                   R"(	"def:1" [shape=box,style=filled,fillcolor="khaki1",)"
                   R"(label="event\nsay \"x\"\nm\"1\ndir\\file.txt"])",
                   R"(	"def:2" [shape=box,style=filled,fillcolor="gray80",label="event"])",
                   R"(	"def:3" [shape=box,style=filled,fillcolor="tomato",label="event\nn\nm\np"])",
                   R"(	"def:\"1" -> "def:2" [style=dashed,label="UnresolvedCall"])", "}"}));
}

// The node's label is its name and not its id, so "__game__eu4" shows as "base-game". The target
// "b" has no node line, because the graph holds no node for it.
TEST(GraphDot, ModDependencyGraph) {
  EXPECT_EQ(mod_dependency_graph_dot(small_mod_graph()),
            lines({"digraph kelm_mod_deps {", "\trankdir=LR;", "\tnode [fontname=\"monospace\"];",
                   R"(	"__game__eu4" [shape=box,style=filled,fillcolor="khaki1",label="base-game"])",
                   R"(	"a" [shape=box,style=filled,fillcolor="lightskyblue",label="Say \"hi\""])",
                   R"(	"missing:x" [shape=diamond,style=filled,fillcolor="indianred1",label="x"])",
                   R"(	"a" -> "__game__eu4" [label="by mod id"])", R"(	"a" -> "b" [label="by descriptor name"])",
                   R"(	"a" -> "missing:x" [label="unmatched"])", "}"}));
}

// Definitions are grouped in one cluster per owning mod, and references start at separate "mod:"
// nodes. Mod a owns no definition here and gets an ellipse line of its own, once, although two
// edges leave it; b already has a cluster and gets none. This graph is indented with spaces where
// the other two use tabs.
TEST(GraphDot, DefinitionDependencyGraph) {
  EXPECT_EQ(definition_dependency_graph_dot(small_definition_graph()),
            lines({"digraph kelm_definition_deps {", "  rankdir=LR;",
                   R"(  subgraph "cluster_b" { label="b"; style=dashed;)",
                   R"(    "b:event:b.1" [label="event: b.1", shape=box];)",
                   "  }", R"(  subgraph "cluster_c" { label="c"; style=dashed;)",
                   R"(    "c:scripted_effect:fx" [label="scripted_effect: fx", shape=box];)", "  }",
                   R"(  "mod:a" [label="a", shape=ellipse, style=dashed];)",
                   R"(  "mod:a" -> "b:event:b.1" [label="refs"];)",
                   fmt::format(R"(  "mod:a" -> "c:scripted_effect:fx" [label="refs {}3"];)", kTimes),
                   R"(  "mod:b" -> "c:scripted_effect:fx" [label="refs"];)", "}"}));
}

TEST(GraphJson, MembersInFieldOrderWithOmissions) {
  auto graph = small_call_graph();
  // Two nodes are enough for both shapes: def:1 has every member, the file node lacks symbol kind,
  // name, line and column, and these are left out instead of being written as null.
  graph.nodes.resize(2);
  // The three edges kept are one with a callsite, one with neither callsites nor flags, and one
  // with flags. An empty callsite list is omitted, just like an absent flag.
  graph.edges.resize(3);
  EXPECT_EQ(call_graph_json(graph).value(), R"({
  "nodes": [
    {
      "id": "def:1",
      "kind": "definition",
      "symbol_kind": "scripted_effect",
      "name": "e",
      "mod_id": "m",
      "path": "common/x.txt",
      "line": 2,
      "column": 1
    },
    {
      "id": "file:m:common/y.txt",
      "kind": "file",
      "mod_id": "m",
      "path": "common/y.txt"
    }
  ],
  "edges": [
    {
      "kind": "calls",
      "from": "file:m:common/y.txt",
      "to": "def:1",
      "callsites": [
        {
          "path": "common/y.txt",
          "line": 4,
          "column": 3,
          "reference_kind": "scripted_effect",
          "reference_name": "e",
          "caller_mod_id": "m"
        }
      ]
    },
    {
      "kind": "overrides",
      "from": "def:0",
      "to": "def:1"
    },
    {
      "kind": "declared_dependency_hint",
      "from": "def:1",
      "to": "def:2",
      "declared_dependency": true,
      "dependency_match_kind": "descriptor_name"
    }
  ]
})");

  auto mods = small_mod_graph();
  // What stays is the missing dependency, the one node without a mod id, which shows that this
  // member is omitted too.
  mods.nodes.erase(mods.nodes.begin(), mods.nodes.begin() + 2);
  // Dropping the first edge leaves one with a match kind and one without.
  mods.edges.erase(mods.edges.begin(), mods.edges.begin() + 1);
  EXPECT_EQ(mod_dependency_graph_json(mods).value(), R"({
  "nodes": [
    {
      "id": "missing:x",
      "kind": "missing_dependency",
      "name": "x"
    }
  ],
  "edges": [
    {
      "from": "a",
      "to": "b",
      "kind": "declares_dependency",
      "match_kind": "descriptor_name"
    },
    {
      "from": "a",
      "to": "missing:x",
      "kind": "declares_dependency"
    }
  ]
})");

  auto definitions = small_definition_graph();
  definitions.nodes.resize(1);
  definitions.edges.resize(1);
  // One name with three sorts of character: the quote and the tab must be written as JSON escapes,
  // the two bytes of é must pass unchanged.
  definitions.nodes[0].name = "b\"1\t\xc3\xa9";
  // A raw string does not read \x escapes, so it is interrupted for the two bytes of é. The \t in
  // it is a backslash and a t, as the JSON text must contain.
  EXPECT_EQ(definition_dependency_graph_json(definitions).value(), R"({
  "nodes": [
    {
      "id": "b:event:b.1",
      "mod_id": "b",
      "symbol_kind": "event",
      "name": "b\"1\t)" "\xc3\xa9" R"(",
      "path": "events/b.txt",
      "line": 3
    }
  ],
  "edges": [
    {
      "from_mod_id": "a",
      "to_node_id": "b:event:b.1",
      "to_mod_ids": "b",
      "symbol_kind": "event",
      "name": "b.1",
      "sites": [
        {
          "path": "a.txt",
          "line": 1,
          "column": 1
        }
      ]
    }
  ]
})");
}

// Lists one directory without descending into it. The names are sorted because directory iteration
// has no defined order, and a missing directory counts as empty instead of throwing.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps the bytes as written, without newline translation. A file that cannot be
// opened gives an empty string, which then fails the comparison with any text expected here.
std::string slurp_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The writers receive the DOT text ready made and take the JSON from the graph, so "m" and "d"
// will do as DOT texts where just the file name matters. The stem is passed in for call graphs;
// the other two writers choose their own.
TEST(GraphFiles, FormatsChooseTheFiles) {
  struct Case {
    GraphFormat format;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {GraphFormat::Json, {"calls.json", "definition-deps.json", "mod-deps.json"}},
      {GraphFormat::Dot, {"calls.dot", "definition-deps.dot", "mod-deps.dot"}},
      {GraphFormat::Both,
       {"calls.dot", "calls.json", "definition-deps.dot", "definition-deps.json", "mod-deps.dot", "mod-deps.json"}},
  };
  for (const auto& c : cases) {
    // A new directory per case, so that files of one format cannot pass for those of the next.
    testing::TempDir tmp;
    const auto dir = tmp.path() / "out" / "mods" / "a";  // missing parents are created
    const auto calls = small_call_graph();
    ASSERT_TRUE(write_call_graph(dir, kCallGraphStem, calls, call_graph_dot(calls), c.format).has_value());
    ASSERT_TRUE(write_mod_dependency_graph(dir, small_mod_graph(), "m", c.format).has_value());
    ASSERT_TRUE(write_definition_dependency_graph(dir, small_definition_graph(), "d", c.format).has_value());
    EXPECT_EQ(files_in(dir), c.files);
    // Contents are compared for the call graph alone; for the other two the list of names above is
    // the check.
    if (c.format != GraphFormat::Json) EXPECT_EQ(slurp_file(dir / "calls.dot"), call_graph_dot(calls));
    if (c.format != GraphFormat::Dot) EXPECT_EQ(slurp_file(dir / "calls.json"), call_graph_json(calls).value());
  }
}

TEST(GraphFiles, FailuresKeepWhatWasWritten) {
  testing::TempDir tmp;
  // A directory in the DOT file's place: the JSON file, written first, stays.
  std::filesystem::create_directories(tmp.path() / "calls.dot");
  // The old text has 39 characters and the new one 32, so writing over it without truncating would
  // leave seven old characters at the end.
  tmp.write("calls.json", "an older, longer text that is truncated");
  EXPECT_FALSE(write_call_graph(tmp.path(), "calls", {}, "d", GraphFormat::Both).has_value());
  EXPECT_EQ(slurp_file(tmp.path() / "calls.json"), "{\n  \"nodes\": [],\n  \"edges\": []\n}");

  // A file where the directory should be.
  tmp.write("taken", "");
  // With Dot alone no JSON is involved: the failure comes from a directory that cannot be created
  // below a plain file.
  EXPECT_FALSE(write_call_graph(tmp.path() / "taken" / "x", "calls", {}, "d", GraphFormat::Dot).has_value());
}

TEST(GraphFiles, APathThatIsNotUtf8WritesNoJson) {
  testing::TempDir tmp;
  auto calls = small_call_graph();
  // The byte ff occurs nowhere in UTF-8.
  calls.edges[0].callsites[0].path = "common/\xff.txt";
  auto definitions = small_definition_graph();
  // c3 opens a two-byte sequence, but a full stop follows where the second byte belongs.
  definitions.nodes[0].path = "events/\xc3.txt";
  EXPECT_EQ(write_call_graph(tmp.path(), "calls", calls, "d", GraphFormat::Json).error(),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(write_definition_dependency_graph(tmp.path(), definitions, "d", GraphFormat::Json).error(),
            "path contains invalid UTF-8 characters");
  // One check covers both calls: the JSON text is refused before a file is created, so not even an
  // empty one is left.
  EXPECT_TRUE(files_in(tmp.path()).empty());
}

// Graphviz reads every DOT file we write, whatever the texts of the mods hold.
TEST(GraphFiles, DotFilesAreReadableByGraphviz) {
  // Quotes, backslashes and letters outside ASCII go into names, paths, ids and mod ids, since
  // each of these ends up inside a quoted DOT string.
  auto calls = small_call_graph();
  calls.nodes[0].name = "quote\" back\\slash \xc3\xa9t\xc3\xa9 " + std::string(kTimes);
  calls.nodes[1].path = "common\\y \"z\".txt";
  // A backslash directly before a quote is the hard case: if the quote alone were escaped, the two
  // backslashes would form a pair and the quote would end the string.
  calls.edges[0].from = "file:m\\\":common/y.txt";
  auto mods = small_mod_graph();
  mods.nodes[1].id = "a\\\"";
  auto definitions = small_definition_graph();
  definitions.nodes[0].id = "b:event:\"b\\1\"";
  definitions.nodes[0].mod_id = "b\\\"";
  definitions.edges[0].from_mod_id = "\xc3\xa4\"";

  // Besides the hand-built graphs, one playset goes through the real binding and graph builders,
  // so that the ids they generate are tried as well. It has a call from outside any definition,
  // calls into b and to the missing gone_fx, and a base_fx defined by both the base game and b.
  testing::InventoryFixture fixture;
  const auto bound = check::runtime::binding::bind_runtime(fixture.build(
      testing::FixtureFiles{{"common/scripted_effects/base.txt", "base_fx = { }"}},
      {{"a",
        {{"common/scripted_effects/a.txt", "a_fx = { b_fx = { x = 1 } base_fx = { x = 1 } gone_fx = { x = 1 } }"},
         {"common/on_actions/a.txt", "on_startup = { a_fx = { x = 1 } }"}},
        std::nullopt,
        {"b"}},
       {"b", {{"common/scripted_effects/b.txt", "b_fx = { }\nbase_fx = { }"}}}}));
  ASSERT_TRUE(bound.has_value()) << bound.error();

  testing::TempDir tmp;
  // The texts are rendered before the search for Graphviz, so the builders and renderers run even
  // where the test is then skipped.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"calls-fixture", call_graph_dot(build_call_graph(*bound))},
      {"definitions-fixture", definition_dependency_graph_dot(build_definition_dependency_graph(*bound, {}))},
      {"calls-plain", call_graph_dot(small_call_graph())},
      {"calls", call_graph_dot(calls)},
      {"mods-plain", mod_dependency_graph_dot(small_mod_graph())},
      {"mods", mod_dependency_graph_dot(mods)},
      {"definitions-plain", definition_dependency_graph_dot(small_definition_graph())},
      {"definitions", definition_dependency_graph_dot(definitions)},
  };
  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz dot is not installed";
  for (const auto& [name, text] : texts) {
    const auto dot = tmp.write(name + ".dot", text);
    const auto err = tmp.path() / (name + ".err");
    // The drawing is thrown away, as reading the input is what counts. Messages go to a file of
    // their own so that a failure can show them. The names in the table contain no single quote,
    // which would break the quoting for the shell.
    const auto command = fmt::format("dot -Tsvg '{}' -o /dev/null 2>'{}'", dot.string(), err.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << name << ": " << slurp_file(err);
    EXPECT_THAT(slurp_file(err), ::testing::Not(::testing::HasSubstr("syntax error"))) << name;
  }
}

}  // namespace
}  // namespace kelm::graph::export_
