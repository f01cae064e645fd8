// `kelm graph` as a user runs it: the built binary over a copy of the graph fixture playset.
#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

// tmp/work holds the fixture playset (game, a, b, kelm.toml); the game's base data is installed
// under tmp/data when asked for.
struct GraphWorkspace {
  // Declared before `env`, whose entries are paths inside it. The directory lives as long as the
  // workspace, so outputs can be inspected until the test ends.
  kelm::testing::TempDir tmp;
  std::vector<std::string> env;

  explicit GraphWorkspace(bool install_base) {
    env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(), "HOME=" + (tmp / "home").string(),
           "KELM_DATA_DIR=" + (tmp / "data").string(), "KELM_CACHE_ROOT=" + (tmp / "cache").string()};
    // The commands run inside `work` and write there, so the fixture is copied to keep the source
    // tree unchanged.
    fs::copy(kelm::testing::source_dir() / "src/packages/kelm/tests/fixtures/graph_playset", tmp / "work",
             fs::copy_options::recursive);
    // Tests that skip the install pass `--no-game-base` or expect a failure that comes before base
    // data matters.
    if (!install_base) return;
    const RunResult installed =
        run_kelm({"data", "build", "eu4", "--from-game-path", "game", "--install"}, env, tmp / "work");
    // A fatal assertion returns from its function and cannot be used in a constructor, so a failed
    // install is recorded here and the test body still runs.
    EXPECT_EQ(installed.status, 0) << installed.err;
  }
};

TEST(GraphCommand, RefusedCommandLines) {
  GraphWorkspace w(false);
  // Each case pairs the extra arguments with the message expected after `error: `. The workspace
  // has no base data, so these refusals must not depend on it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--mode", "semantic"}, "semantic graph mode requires --family"},
      {{"--mode", "semantic", "--family", "common/ideas", "--root", "event:a.1"},
       "semantic graph mode does not support --root"},
      {{"--mode", "semantic", "--family", "common/ideas", "--scope", "base"},
       "semantic graph mode currently supports only input/all scope"},
      {{"--mode", "semantic", "--family", "common/ideas", "--scope", "mods"},
       "semantic graph mode currently supports only input/all scope"},
      {{"--mode", "semantic", "--family", "common/ideas", "--format", "json"},
       "semantic graph mode always writes JSON and HTML; omit --format"},
      // The semantic checks come before the input source.
      {{"missing.toml", "--mode", "semantic"}, "semantic graph mode requires --family"},
      {{"--root", "a_fx"}, "graph root must use <kind:name>"},
      {{"--root", "Scripted_effect:a_fx"}, "unsupported graph root kind Scripted_effect"},
      {{"--mode", "semantic", "--family", "common/nope", "--no-game-base"}, "unknown content family common/nope"},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = {"graph"};
    // The playset is added unless the case brings its own input. Testing for an empty list first
    // keeps `extra[0]` valid.
    if (extra.empty() || extra[0] != "missing.toml") args.push_back("./kelm.toml");
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--out", "./graphs"});
    const RunResult r = run_kelm(args, w.env, w.tmp / "work");
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.out, "") << message;
    EXPECT_EQ(r.err, "error: " + message + "\n");
  }
  // An input that cannot be read fails before the root is looked at.
  const RunResult missing = run_kelm({"graph", "missing.toml", "--root", "bad", "--out", "g"}, w.env, w.tmp / "work");
  EXPECT_EQ(missing.status, 1);
  // Only the start is compared, which is enough to tell the unreadable input from a complaint
  // about the root `bad`.
  EXPECT_TRUE(missing.err.starts_with("error: missing.toml")) << missing.err;
  // The loop passes `--out ./graphs` every time, so this covers all of its cases: a refusal leaves
  // no output directory behind.
  EXPECT_FALSE(fs::exists(w.tmp / "work/graphs"));
}

TEST(GraphCommand, WritesTheCallGraphsAndPrintsOneLine) {
  GraphWorkspace w(false);
  // `--root` adds a tree to the usual graphs. The colon of the root becomes a hyphen in the file
  // name: `scripted_effect:a_fx` is written as `trees/scripted_effect-a_fx.json`.
  const RunResult r = run_kelm({"graph", "./kelm.toml", "--no-game-base", "--out", "./graphs", "--root",
                                "scripted_effect:a_fx"},
                               w.env, w.tmp / "work");
  ASSERT_EQ(r.status, 0) << r.err;
  // The directory is printed as it was typed, not resolved to an absolute path.
  EXPECT_EQ(r.out, "graph artifacts written to ./graphs\n");
  for (const char* file : {"input/calls.dot", "input/calls.json", "input/mod-deps.dot", "mods/a/definition-deps.json",
                           "mods/b/calls.dot", "trees/scripted_effect-a_fx.json"})
    EXPECT_TRUE(fs::is_regular_file(w.tmp / "work/graphs" / file)) << file;
  // Without the game base there is no base-game folder, not even an empty one.
  EXPECT_FALSE(fs::exists(w.tmp / "work/graphs/base-game"));
}

TEST(GraphCommand, SemanticModeReportsItsStagesOnStandardError) {
  // Base data is installed because the command below does not pass `--no-game-base`.
  GraphWorkspace w(true);
  // -v: the start lines too; the default shows the done lines alone.
  const RunResult r = run_kelm({"-v", "graph", "./kelm.toml", "--mode", "semantic", "--family", "common/ideas", "--out",
                                "./graphs"},
                               w.env, w.tmp / "work");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "graph artifacts written to ./graphs\n");
  // Each stage must report both its start and its done line. The search does not check the order
  // of the stages.
  for (const char* stage : {"resolve input", "build runtime state", "build semantic artifact",
                            "write semantic graph json", "write semantic graph html"}) {
    EXPECT_NE(r.err.find(std::string("semantic graph ") + stage + ": start"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("semantic graph ") + stage + ": done"), std::string::npos) << r.err;
  }
  // The slash in the family name gives nested folders, so `common/ideas` ends up in
  // `semantic/common/ideas`.
  EXPECT_TRUE(fs::is_regular_file(w.tmp / "work/graphs/semantic/common/ideas/index.html"));
  EXPECT_TRUE(fs::is_regular_file(w.tmp / "work/graphs/semantic/common/ideas/semantic-graph.json"));
  // Semantic mode replaces the call graphs instead of adding to them.
  EXPECT_FALSE(fs::exists(w.tmp / "work/graphs/input"));
}


// A missing, empty or malformed file makes the parser throw, which fails the test instead of
// giving back an empty value.
nlohmann::json read_json(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

TEST(GraphModules, WritesTheReportIntoANewKelmFolderWhateverTheGraphOptions) {
  GraphWorkspace w(false);
  // Semantic mode without a family would be refused; with --modules it is not looked at.
  const RunResult r = run_kelm({"graph", "./kelm.toml", "--no-game-base", "--modules", "--mode", "semantic", "--root",
                                "bad", "--out", "./graphs"},
                               w.env, w.tmp / "work");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "module report written to ./graphs/.kelm/module-report.json\n");
  const auto report = read_json(w.tmp / "work/graphs/.kelm/module-report.json");
  // a.1 calls a_fx, which calls base_fx (no definition without the game): the event joins the
  // effects' module.
  EXPECT_EQ(report["node_count"], 4) << report.dump(2);
  // The single module has size 4, equal to node_count, so no node is left outside it.
  EXPECT_EQ(report["module_sizes"], nlohmann::json::parse(R"({"common/scripted_effects": 4})")) << report.dump(2);
  EXPECT_EQ(report["mods"].size(), 2u);
  // No merge has left a trace in this folder. The field is still present, as an empty array.
  EXPECT_EQ(report["merge_trace_edges"], nlohmann::json::array());
  // `--modules` writes its report alone: neither the call graphs nor the semantic graph appear,
  // although the command line also asks for semantic mode.
  EXPECT_FALSE(fs::exists(w.tmp / "work/graphs/input"));
  EXPECT_FALSE(fs::exists(w.tmp / "work/graphs/semantic"));
}

TEST(GraphModules, ABrokenTraceEndsTheCommandAndLeavesNoReport) {
  // Each trace is paired with the start of the expected error. The first entry, with an absolute
  // path as its key, stops at the colon and leaves the reason open. The other two run to the
  // newline, so they fix the entire message, including the `file::key` that locates the bad
  // record. The last one shows that policy names are case-sensitive: `Overlay` is refused although
  // `overlay` is known.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"/abs/a.txt": {}})", "error: ./graphs/.kelm/kelm-merge-trace.json: "},
      {R"({"events/a.txt": {"k": {"contributors": [], "policy": "union"}}})",
       "error: ./graphs/.kelm/kelm-merge-trace.json: events/a.txt::k: missing field `decision`\n"},
      {R"({"events/a.txt": {"k": {"contributors": [], "policy": "Overlay", "decision": "adopted"}}})",
       "error: ./graphs/.kelm/kelm-merge-trace.json: events/a.txt::k: unknown variant `Overlay`, expected one of "
       "`copy_through`, `overlay`, `union`, `boolean_or`, `named_container`, `conflict`\n"},
  };
  for (const auto& [trace, error] : cases) {
    // A new workspace for each trace means that a report found afterwards could not come from an
    // earlier case.
    GraphWorkspace w(false);
    // Opening an output stream does not create directories, so the folder has to exist first.
    fs::create_directories(w.tmp / "work/graphs/.kelm");
    // The temporary stream is closed at the end of this statement, so the command started next
    // reads the complete file.
    std::ofstream(w.tmp / "work/graphs/.kelm/kelm-merge-trace.json") << trace;
    const RunResult r =
        run_kelm({"graph", "./kelm.toml", "--no-game-base", "--modules", "--out", "./graphs"}, w.env, w.tmp / "work");
    EXPECT_EQ(r.status, 1) << trace;
    EXPECT_EQ(r.out, "") << trace;
    EXPECT_TRUE(r.err.starts_with(error)) << r.err;
    EXPECT_FALSE(fs::exists(w.tmp / "work/graphs/.kelm/module-report.json")) << trace;
  }
}

// The README's walk: merge the example with provenance, then report on the merged output.
TEST(GraphModules, AMergeWithProvenanceGivesTheReportItsTraceEdges) {
  kelm::testing::TempDir tmp;
  const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(), "HOME=" + (tmp / "home").string(),
                                        "KELM_DATA_DIR=" + (tmp / "data").string(),
                                        "KELM_CACHE_ROOT=" + (tmp / "cache").string()};
  fs::copy(kelm::testing::source_dir() / "examples", tmp / "examples", fs::copy_options::recursive);
  // The base data goes in first, since neither the merge nor the graph command below passes
  // `--no-game-base`.
  const RunResult installed =
      run_kelm({"data", "build", "eu4", "--from-game-path", "examples/game", "--install"}, env, tmp.path());
  ASSERT_EQ(installed.status, 0) << installed.err;
  // Merge and graph must share the same `--out`: the merge leaves its trace in `merged/.kelm`, and
  // that is where the module report looks for it.
  const RunResult merged = run_kelm({"merge", "examples/merge/kelm.toml", "--out", "./merged", "--confirm",
                                     "--non-interactive", "--provenance"},
                                    env, tmp.path());
  ASSERT_EQ(merged.status, 0) << merged.out << merged.err;
  // Checked separately so that a missing trace is reported as a fault of the merge and not as
  // missing edges in the report.
  ASSERT_TRUE(fs::is_regular_file(tmp / "merged/.kelm/kelm-merge-trace.json"));
  const RunResult r = run_kelm({"graph", "examples/merge/kelm.toml", "--modules", "--out", "./merged"}, env, tmp.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "module report written to ./merged/.kelm/module-report.json\n");
  const auto report = read_json(tmp / "merged/.kelm/module-report.json");
  // Several edges may name the same mod; the set keeps one of each. With no edges the loop checks
  // nothing, but the set stays empty and the final comparison fails.
  std::set<std::string> sources;
  for (const auto& edge : report["merge_trace_edges"]) {
    EXPECT_TRUE(edge["merged_definition"].get<std::string>().starts_with("common/scripted_effects/")) << edge.dump();
    sources.insert(edge["source_mod"].get<std::string>());
  }
  EXPECT_EQ(sources, (std::set<std::string>{"royal_court", "tidy_trade"})) << report.dump(2);
}

}  // namespace
