/*
 * Runs the complete graph export on a small fixture playset and checks both the returned result
 * record and the files left in a temporary output directory. The fixture first points the
 * program's directories below the temporary directory and fills a fake base game. A test then sets
 * the options, starts the export with a request of its own and compares the sorted file list or
 * the texts of single files. The cases cover scope, format, base game, root symbol, semantic mode
 * and a request that cannot be bound.
 */
#include "kelm/graph/export/graph_export_run.h"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge/simplify/simplify_playset.h"
#include "testing/build_paths.h"
#include "testing/files_below.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::graph::export_ {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The playset of tests/fixtures/graph_playset: mods b (listed first, declaring a dependency on
// "Alpha") and a, over a small game served as installed base data.
class GraphExportRun : public ::testing::Test {
 protected:
  // The cache, data and config roots all lie below the test's own temporary directory, so one
  // test's state does not reach another. The fake base game gets the same "game" folder twice: as
  // its root and as the snapshot loaded from it.
  void SetUp() override {
    env_.set("KELM_CACHE_ROOT", (dir_.path() / "cache").string());
    env_.set("KELM_DATA_DIR", (dir_.path() / "data").string());
    env_.set("KELM_CONFIG_DIR", (dir_.path() / "config").string());
    base_.root = playset() / "game";
    base_.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.37.5", std::string(64, 'c')};
    base_.loaded = merge::simplify::testing::base_snapshot_of(playset() / "game");
  }

  static fs::path playset() { return kelm::testing::fixtures_dir() / "graph_playset"; }

  // The request is moved into the export, so a new one is built for each run; base_ serves every
  // run of a test.
  std::expected<GraphExportResult, std::string> run(const GraphExportOptions& options) {
    input::request::InputRequest request(input::request::InputSource::from_path(playset() / "kelm.toml"), {});
    return run_graph_with_options(std::move(request), out(), options, base_);
  }

  fs::path out() const { return dir_.path() / "out"; }

  // A missing output directory gives an empty list instead of an error, so a run that writes
  // nothing can be compared with an empty file list. The other outputs are looked up by their
  // three extensions.
  std::vector<std::string> written() const {
    if (!fs::exists(out())) return {};
    return kelm::testing::files_below(out(), {".json", ".dot", ".html"});
  }

  // Members are destroyed in reverse order of declaration, so the directory outlives the
  // environment settings that point into it.
  kelm::testing::TempDir dir_;
  kelm::testing::ScopedEnv env_;
  input::testing::FakeBaseGameData base_;
};

// Names the files one directory receives: three stems, with one extension for Json or Dot and two
// for Both. "input" with Json gives three paths, with Both six.
std::vector<std::string> graph_set(const std::string& dir, GraphFormat format) {
  std::vector<std::string> files;
  for (const char* stem : {"calls", "definition-deps", "mod-deps"}) {
    if (format != GraphFormat::Dot) files.push_back(dir + "/" + stem + ".json");
    if (format != GraphFormat::Json) files.push_back(dir + "/" + stem + ".dot");
  }
  // The loop adds "calls.json" before "calls.dot", but the comparison with written() depends on
  // order, so the list is sorted by bytes.
  std::ranges::sort(files);
  return files;
}

// Sorted parts do not stay sorted when strung together: "input/..." is passed before
// "base-game/..." below, yet must come after it.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  std::ranges::sort(out);
  return out;
}

TEST_F(GraphExportRun, ScopesFormatsAndRoots) {
  struct Case {
    std::string name;
    GraphScope scope;
    GraphFormat format;
    bool include_base;
    std::optional<GraphRoot> root;
    std::vector<std::string> files;
    // Going by the cases, the values after the path are the number of mod directories, then flags
    // for the input graphs, the base game graphs, the tree and the semantic output. The path stays
    // empty here because it is known only at run time.
    GraphExportResult result;
  };
  const auto both = GraphFormat::Both;
  const std::vector<Case> cases = {
      {"all, both, with base",
       GraphScope::All,
       both,
       true,
       std::nullopt,
       joined({graph_set("input", both), graph_set("base-game", both), graph_set("mods/a", both),
               graph_set("mods/b", both)}),
       {{}, 2, true, true, false, false}},
      {"input only, json",
       GraphScope::Input,
       GraphFormat::Json,
       true,
       std::nullopt,
       graph_set("input", GraphFormat::Json),
       {{}, 0, true, false, false, false}},
      {"base without a base game writes nothing",
       GraphScope::Base,
       both,
       false,
       std::nullopt,
       {},
       {{}, 0, false, false, false, false}},
      {"base without a base game, with a root: the tree alone",
       GraphScope::Base,
       GraphFormat::Dot,
       false,
       GraphRoot{SymbolKind::ScriptedEffect, "a_fx"},
       {"trees/scripted_effect-a_fx.dot"},
       {{}, 0, false, false, true, false}},
      {"mods, dot",
       GraphScope::Mods,
       GraphFormat::Dot,
       true,
       std::nullopt,
       joined({graph_set("mods/a", GraphFormat::Dot), graph_set("mods/b", GraphFormat::Dot)}),
       {{}, 2, false, false, false, false}},
  };
  // Without a base game the Base scope yields no graph set and is still a success; a root adds its
  // tree regardless of that.
  for (const auto& c : cases) {
    // The cases share one output directory, so files of the previous case would otherwise appear
    // in this one's list.
    fs::remove_all(out());
    GraphExportOptions options;
    options.scope = c.scope;
    options.format = c.format;
    options.include_base = c.include_base;
    options.root = c.root;
    const auto result = run(options);
    // A failed run has no value to dereference below, so the test must stop here.
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    auto expected = c.result;
    expected.output_dir = out();
    EXPECT_EQ(*result, expected) << c.name;
    EXPECT_THAT(written(), ElementsAreArray(c.files)) << c.name;
  }
}

// Neither scope nor format is set, so this test rests on the defaults: it reads JSON from the
// first run and DOT from the second, for the base game and for both mods.
TEST_F(GraphExportRun, SharesOfTheBaseGameAndOfEachMod) {
  GraphExportOptions options;
  options.root = GraphRoot{SymbolKind::ScriptedEffect, "a_fx"};
  ASSERT_TRUE(run(options));
  // The base game is never part of the definition graph; its mod graph is its own node.
  EXPECT_EQ(kelm::testing::slurp(out() / "base-game/definition-deps.json"), "{\n  \"nodes\": [],\n  \"edges\": []\n}");
  const std::string base_mods = kelm::testing::slurp(out() / "base-game/mod-deps.json");
  EXPECT_THAT(base_mods, HasSubstr("\"id\": \"__game__eu4\""));
  EXPECT_THAT(base_mods, ::testing::Not(HasSubstr("\"id\": \"a\"")));
  // b calls a_fx of a: a's share of the definition graph holds that edge.
  EXPECT_THAT(kelm::testing::slurp(out() / "mods/a/definition-deps.json"), HasSubstr("\"to_node_id\": \"a:scripted_effect:a_fx\""));
  // The tree of a_fx reaches the base effect it calls, the event and b_fx that call it.
  const std::string tree = kelm::testing::slurp(out() / "trees/scripted_effect-a_fx.json");
  for (const char* name : {"\"name\": \"a_fx\"", "\"name\": \"b_fx\"", "\"name\": \"base_fx\"", "\"name\": \"a.1\""})
    EXPECT_THAT(tree, HasSubstr(name)) << name;

  // The mod graph reads the descriptors through a resolution of its own, which finds no
  // installed base data here: without the base game, b's dependency on "Alpha" shows.
  options.include_base = false;
  // The root is still set from the first run. The one edge from b to a is expected in both mods'
  // directories: in b's because b declares it, in a's because a is its target.
  ASSERT_TRUE(run(options));
  EXPECT_THAT(kelm::testing::slurp(out() / "mods/b/mod-deps.dot"), HasSubstr("\"b\" -> \"a\""));
  EXPECT_THAT(kelm::testing::slurp(out() / "mods/a/mod-deps.dot"), HasSubstr("\"b\" -> \"a\""));
}

// The family's path becomes directories below "semantic". The mod count is 0 and the input, base
// game and tree flags stay false, with just the last flag set.
TEST_F(GraphExportRun, SemanticModeWritesNoCallFiles) {
  GraphExportOptions options;
  options.mode = GraphMode::Semantic;
  options.family = "common/ideas";
  const auto result = run(options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (GraphExportResult{out(), 0, false, false, false, true}));
  EXPECT_THAT(written(),
              ElementsAreArray({"semantic/common/ideas/index.html", "semantic/common/ideas/semantic-graph.json"}));
}

// The temporary directory holds no kelm.toml, so the request names a file that does not exist.
// run() always uses the fixture playset, hence the direct call. The output directory must not even
// be created.
TEST_F(GraphExportRun, BindingFailureWritesNothing) {
  GraphExportOptions options;
  input::request::InputRequest request(input::request::InputSource::from_path(dir_.path() / "kelm.toml"), {});
  const auto result = run_graph_with_options(std::move(request), out(), options, base_);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(fs::exists(out()));
}

}  // namespace
}  // namespace kelm::graph::export_
