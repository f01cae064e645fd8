/*
 * Runs the whole semantic export on a fixture playset, from the input request to the files on
 * disk, with a fake base game in place of an installed one. The fixture first points the cache,
 * data and config directories into a temporary directory, and each test then starts the export
 * through one helper. One test checks the written files; the other compares outcome, error text
 * and progress events for each case in a child process.
 */
#include "kelm/graph/semantic/semantic_graph_run.h"

#include <cstdio>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/logging/log.h"
#include "merge/simplify/simplify_playset.h"
#include "testing/build_paths.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::graph::semantic {
namespace {

namespace fs = std::filesystem;

// The progress events of a run, seen through the process-wide sink in a child process:
// "message" plus " summary=..." or " error=..." when the event carries one.
std::mutex g_events_mutex;
// Filled by the sink inside a child process. Each case has a child of its own, so the list starts
// empty without being cleared.
std::vector<std::string> g_events;

void collect_event(const logging::Event& event) {
  if (event.target != logging::kGraphProgressTarget) return;
  std::string line(event.message);
  for (const auto& field : event.fields) {
    // Other fields are dropped, so the expected lines do not depend on details such as timings
    // that an event might carry.
    if (field.name == "summary" || field.name == "error") line += " " + std::string(field.name) + "=" + field.value;
  }
  // The line is finished before the lock is taken, so the mutex covers just the shared list.
  std::lock_guard lock(g_events_mutex);
  g_events.push_back(std::move(line));
}

class SemanticGraphRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three variables must be set before a run starts, or it would use the real directories of
    // whoever runs the tests.
    env_.set("KELM_CACHE_ROOT", (dir_.path() / "cache").string());
    env_.set("KELM_DATA_DIR", (dir_.path() / "data").string());
    env_.set("KELM_CONFIG_DIR", (dir_.path() / "config").string());
    const fs::path game = kelm::testing::fixtures_dir() / "graph_playset/game";
    base_.root = game;
    base_.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.37.5", std::string(64, 'c')};
    // The snapshot is built from the same directory that is given as the root, so the fake's files
    // and its loaded content agree.
    base_.loaded = merge::simplify::testing::base_snapshot_of(game);
  }

  // Builds a new request for each call because the export takes it by rvalue. An absent family is
  // passed on as it is, which lets a case test the missing option.
  std::expected<export_::GraphExportResult, std::string> run(std::optional<std::string> family) {
    export_::GraphExportOptions options;
    options.mode = export_::GraphMode::Semantic;
    options.family = std::move(family);
    input::request::InputRequest request(
        input::request::InputSource::from_path(kelm::testing::fixtures_dir() / "graph_playset/kelm.toml"), {});
    return run_semantic_graph(std::move(request), out(), options, base_);
  }

  fs::path out() const { return dir_.path() / "out"; }

  kelm::testing::TempDir dir_;
  kelm::testing::ScopedEnv env_;
  input::testing::FakeBaseGameData base_;
};

TEST_F(SemanticGraphRun, WritesBothFilesBelowTheFamilyAndReturnsTheGivenDirectory) {
  const auto result = run("common/ideas");
  ASSERT_TRUE(result) << result.error();
  // The result names the directory the caller gave, not the family's directory below it.
  EXPECT_EQ(result->output_dir, out());
  EXPECT_TRUE(result->wrote_semantic);
  // The slash in the family id turns into nested directories under semantic.
  EXPECT_TRUE(fs::is_regular_file(out() / "semantic/common/ideas/semantic-graph.json"));
  EXPECT_TRUE(fs::is_regular_file(out() / "semantic/common/ideas/index.html"));
}

// Each case runs in a child process, the only way to install the process-wide sink in a test.
TEST_F(SemanticGraphRun, ProgressEventsByCase) {
  struct Case {
    std::string name;
    std::optional<std::string> family;
    std::string error;  // empty: the run succeeds
    // A leading asterisk marks an expected line as a prefix, for summaries whose numbers are not
    // pinned down.
    std::vector<std::string> events;
    bool writes_directory;
  };
  // The first two cases fail before any event is sent. The third passes two stages and fails in
  // the third, so its last event carries the same text as the returned error and no directory
  // appears.
  const std::vector<Case> cases = {
      {"no family", std::nullopt, "semantic graph mode requires --family", {}, false},
      {"unknown family", "common/nope", "unknown content family common/nope", {}, false},
      {"a family without contributors",
       "common/ages",
       "no contributors found for content family common/ages",
       {"semantic graph resolve input: start",
        "semantic graph resolve input: done summary=enabled_mods=2 inventory_files=5 contributors=6",
        "semantic graph build runtime state: start", "*semantic graph build runtime state: done summary=documents=",
        "semantic graph build semantic artifact: start",
        "semantic graph build semantic artifact: failed error=no contributors found for content family common/ages"},
       false},
      {"a good run",
       "common/ideas",
       "",
       {"semantic graph resolve input: start",
        "semantic graph resolve input: done summary=enabled_mods=2 inventory_files=5 contributors=6",
        "semantic graph build runtime state: start", "*semantic graph build runtime state: done summary=documents=",
        "semantic graph build semantic artifact: start", "*semantic graph build semantic artifact: done summary=nodes=",
        "semantic graph write semantic graph json: start", "semantic graph write semantic graph json: done",
        "semantic graph write semantic graph html: start", "semantic graph write semantic graph html: done"},
       true},
  };
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the child starts the test program afresh and runs this test up to its own case,
  // instead of forking a process that may already have threads. The flag is global, so the old
  // value is put back after the loop.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    // The child gathers its mismatches in a string and prints them, because the parent sees
    // nothing of it but the exit code and standard error. The empty pattern accepts whatever was
    // printed; the exit code decides.
    EXPECT_EXIT(
        {
          logging::install_event_sink(&collect_event);
          const auto result = run(c.family);
          std::string failures;
          if (c.error.empty() != result.has_value()) failures += "outcome; ";
          if (!result && result.error() != c.error) failures += "error: " + result.error() + "; ";
          if (g_events.size() != c.events.size()) failures += "event count; ";
          for (std::size_t i = 0; i < std::min(g_events.size(), c.events.size()); ++i) {
            // For example, "*... done summary=documents=" accepts any document count, while a line
            // without the asterisk must match in full.
            const bool prefix = c.events[i].starts_with('*');
            const std::string want = prefix ? c.events[i].substr(1) : c.events[i];
            if (prefix ? !g_events[i].starts_with(want) : g_events[i] != want) failures += g_events[i] + "; ";
          }
          if (fs::exists(out() / "semantic") != c.writes_directory) failures += "directory; ";
          std::fputs(failures.c_str(), stderr);
          std::_Exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kelm::graph::semantic
