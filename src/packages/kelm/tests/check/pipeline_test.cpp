/*
 * Runs the whole check on small mod folders written to a temporary directory and tests the
 * findings, fatal errors, parse issues and counts that come back. The fixture's mod() writes a mod
 * folder, then check() writes a kelm.toml that lists the folders and runs the pipeline on it, so a
 * folder has to be written before the check that is meant to find it. Later checks in the same
 * test replace the project file but keep the folders. The last test runs its checks in child
 * processes, where a process-wide sink gathers progress events in a shared vector.
 */
#include "kelm/check/run_checks.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/logging/log.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::check {
namespace {

using input::request::InputRequest;
using input::request::InputSource;
using model::analysis::CheckResult;
using model::analysis::Finding;

// Fixture playsets: a project file listing mod folders beside it, checked without the base game.
class CheckPipeline : public ::testing::Test {
 protected:
  // Both roots lie inside this test's own directory, so nothing cached or stored by one test can
  // change the result of another.
  void SetUp() override {
    env_.set("KELM_CACHE_ROOT", (dir_.path() / "cache").string());
    env_.set("KELM_DATA_DIR", (dir_.path() / "data").string());
  }

  // File paths are relative to the mod folder: mod("a", {{"events/x.txt", ...}}) writes
  // a/descriptor.mod and a/events/x.txt. An empty descriptor argument stands for a single line
  // that names the mod after its folder.
  void mod(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
           const std::string& descriptor = "") {
    dir_.write(name + "/descriptor.mod", descriptor.empty() ? "name = \"" + name + "\"\n" : descriptor);
    for (const auto& [path, text] : files) dir_.write(name + "/" + path, text);
  }

  // Each name serves as both path and id of a mod. The path is relative, and the project file lies
  // in the same directory as the folders from mod(), so "a" leads to the folder of that name. The
  // tables keep the order of the argument.
  CheckResult check(const std::vector<std::string>& mods, AnalysisMode mode = AnalysisMode::Semantic) {
    std::string project = "[project]\ngame = \"eu4\"\n";
    for (const auto& m : mods) project += "\n[[project.mods]]\npath = \"" + m + "\"\nid = \"" + m + "\"\n";
    const auto path = dir_.write("kelm.toml", project);
    return run_checks_with_options(InputRequest(InputSource::from_path(path), {}), CheckOptions{mode, true, false});
  }

  static std::vector<std::string> rule_ids(const CheckResult& result) {
    std::vector<std::string> ids;
    for (const auto& f : result.findings) ids.push_back(f.rule_id);
    return ids;
  }

  // The pointers lead into result.findings and keep its order, so the result has to be held in a
  // variable that outlives them.
  static std::vector<const Finding*> with_rule(const CheckResult& result, std::string_view rule) {
    std::vector<const Finding*> found;
    for (const auto& f : result.findings)
      if (f.rule_id == rule) found.push_back(&f);
    return found;
  }

  // Members are destroyed in reverse order, so env_ goes first, while the directory its variables
  // point into still exists.
  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

TEST_F(CheckPipeline, AnUnreadableInputFileIsOneFindingNotAFatalError) {
  // A file is read as a project file when it is named kelm.toml or its content is TOML; the
  // finding's message says how it was read and its evidence names the line and what is wrong.
  struct Case {
    // The message is compared whole, the evidence only as a substring, which leaves the parser's
    // exact wording open.
    std::string name, content, message, evidence;
  };
  const std::string project = "failed to parse project file (read as TOML)";
  const std::string playset = "failed to parse Playset JSON";
  const std::vector<Case> cases = {
      {"dlc_load.json", "{ not json", playset, "parse error"},
      {"other.toml", "{ not json", playset, "parse error"},
      {"kelm.toml", "not = [toml", project, "line 1"},
      {"kelm.toml", "[project\ngame = \"eu4\"\n", project, "line 1"},
      {"kelm.toml", "[project]\ngame = \"eu5\"\n", project, "eu5"},
      {"kelm.toml", "[project]\ngame = 3\n", project, "line 2"},
      {"my-project.toml", "[project\n", project, "line 1"},
      {"playset.txt", "# mods of the playset\n[project]\ngame = 3\n", project, "line 3"},
  };
  for (const auto& [name, content, message, evidence] : cases) {
    SCOPED_TRACE(name + ": " + content);
    const auto path = dir_.write(name, content);
    // Called directly because check() would write a valid kelm.toml of its own.
    const auto result = run_checks_with_options(InputRequest(InputSource::from_path(path), {}),
                                                CheckOptions{AnalysisMode::Semantic, true, false});
    EXPECT_TRUE(result.fatal_errors.empty());
    ASSERT_EQ(result.findings.size(), 1u);
    const auto& f = result.findings[0];
    EXPECT_EQ(f.rule_id, "playset-parse-error");
    EXPECT_EQ(f.message, message);
    EXPECT_EQ(f.source_file, path);
    EXPECT_EQ(f.channel, model::analysis::FindingChannel::Strict);
    EXPECT_EQ(f.severity, model::analysis::Severity::Error);
    EXPECT_EQ(f.confidence, 1.0F);
    ASSERT_TRUE(f.evidence);
    EXPECT_THAT(*f.evidence, ::testing::HasSubstr(evidence));
    EXPECT_EQ(result.strict_findings.size(), 1u);
  }
}

// No mod() call comes first, so the folder does not exist. The run stops before any analysis,
// which leaves the findings empty and the metadata at its default value.
TEST_F(CheckPipeline, AnUnavailableModIsOneFatalError) {
  const auto result = check({"missing"});
  ASSERT_EQ(result.fatal_errors.size(), 1u);
  EXPECT_THAT(result.fatal_errors[0], ::testing::HasSubstr("unavailable enabled mod inputs"));
  EXPECT_TRUE(result.findings.empty());
  EXPECT_EQ(result.analysis_meta, model::analysis::AnalysisMeta{});
}

// The two modes divide the work: for the same pair of definitions semantic mode gives only the
// overlap finding, and basic mode gives the duplicate finding in its place.
TEST_F(CheckPipeline, OverlappingEffectsAreReportedOnceByTheRuntimeOverlap) {
  mod("a", {{"common/scripted_effects/a.txt", "fx = { add_prestige = 1 }"}});
  mod("b", {{"common/scripted_effects/b.txt", "fx = { add_prestige = 2 }"}});
  const auto semantic = check({"a", "b"});
  ASSERT_TRUE(semantic.fatal_errors.empty()) << semantic.fatal_errors[0];
  EXPECT_EQ(with_rule(semantic, "mergeable-overlap").size(), 1u);
  EXPECT_TRUE(with_rule(semantic, "cross-file-duplicate-symbol").empty());
  EXPECT_TRUE(with_rule(semantic, "duplicate-scripted-effect").empty());
  // Both definitions of fx are counted although they share a name, and the two descriptors do not
  // count as parsed files.
  EXPECT_EQ(semantic.analysis_meta.symbol_definitions, 2u);
  EXPECT_EQ(semantic.analysis_meta.parsed_files, 2u);

  const auto basic = check({"a", "b"}, AnalysisMode::Basic);
  EXPECT_EQ(with_rule(basic, "duplicate-scripted-effect").size(), 1u);
  EXPECT_TRUE(with_rule(basic, "mergeable-overlap").empty());
  // The counts describe what was read, so they must not depend on the mode.
  EXPECT_EQ(basic.analysis_meta, semantic.analysis_meta);
}

TEST_F(CheckPipeline, PathsThatDifferOnlyInCaseAreReportedInBothModes) {
  // The two spellings sit in different mod folders, so the fixture can be written even on a file
  // system that ignores case.
  mod("a", {{"events/Foo.txt", "namespace = a"}});
  mod("b", {{"events/foo.txt", "namespace = b"}});
  for (const auto mode : {AnalysisMode::Basic, AnalysisMode::Semantic}) {
    const auto result = check({"a", "b"}, mode);
    const auto found = with_rule(result, "case-only-path-collision");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->message, "2 game paths differ only in letter case; a case-insensitive filesystem keeps only one");
    EXPECT_EQ(found[0]->path, "events/Foo.txt");
    EXPECT_EQ(found[0]->mod_id, "a");
    EXPECT_EQ(found[0]->evidence, "events/Foo.txt [a]; events/foo.txt [b]");
  }
}

TEST_F(CheckPipeline, BadInputFilesAreReportedWithWhatIsWrong) {
  using namespace std::string_literals;
  mod("a", {{"events/nul.txt", "namespace = a\nx = 1\0y = 2\n"s},
            {"localisation/a_l_english.yml", "\xEF\xBB\xBFl_english:\n a_key:0 \"caf\xE9\"\n"},
            {"events/fine.txt", "namespace = b\n"}});
  // One link points to itself and the other to a file that does not exist. The targets are
  // relative to the folder of the link, which mod() has already created.
  std::filesystem::create_symlink("loop.txt", dir_.path() / "a/events/loop.txt");
  std::filesystem::create_symlink("gone.txt", dir_.path() / "a/events/dangling.txt");
  const auto result = check({"a"});
  ASSERT_TRUE(result.fatal_errors.empty()) << result.fatal_errors[0];

  std::map<std::string, std::string> issues;
  for (const auto& record : result.parse_issue_records) issues[record.path] = record.message;
  // Indexing with [] gives an empty message when the file has no issue, so the expectation fails
  // with a readable text.
  EXPECT_THAT(issues["events/nul.txt"], ::testing::HasSubstr("NUL byte at line 2, column 6"));
  EXPECT_THAT(issues["localisation/a_l_english.yml"], ::testing::HasSubstr("invalid UTF-8 at line 2"));
  EXPECT_FALSE(issues.contains("events/fine.txt"));

  const auto links = with_rule(result, "unfollowable-link");
  // The links were created loop first, but the findings come back ordered by path.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]->path, "events/dangling.txt");
  EXPECT_EQ(links[1]->path, "events/loop.txt");
  EXPECT_THAT(links[1]->message, ::testing::HasSubstr("symbolic link cannot be followed"));
  EXPECT_EQ(links[1]->mod_id, "a");
  EXPECT_EQ(links[1]->channel, model::analysis::FindingChannel::Strict);
}

TEST_F(CheckPipeline, ParseIssuesAreReportedInOrder) {
  // The files are given with b.txt first to show that the order of the issues comes from the
  // paths. How many issues the stray braces of a.txt cause is left open, hence the lower bound
  // below.
  mod("a", {{"events/b.txt", "x = { y = 1"}, {"events/a.txt", "}\nz = 1\n}"}});
  const auto result = check({"a"});
  ASSERT_GE(result.parse_issue_records.size(), 2u);
  EXPECT_EQ(result.parse_issue_records.front().path, "events/a.txt");
  EXPECT_EQ(result.parse_issue_records.back().path, "events/b.txt");
  EXPECT_EQ(result.parse_issue_records.front().family, model::semantic::DocumentFamily::Clausewitz);
  EXPECT_EQ(result.analysis_meta.parse_errors, result.parse_issue_records.size());
}

TEST_F(CheckPipeline, BindingARequestDirectly) {
  mod("a", {{"common/scripted_effects/a.txt", "fx = { }"}});
  (void)check({"a"});  // writes the project file
  auto bound = runtime::binding::bind_playset_json(InputRequest(InputSource::from_path(dir_.path() / "kelm.toml"), {}), false);
  ASSERT_TRUE(bound.has_value()) << bound.error();
  EXPECT_EQ(bound->definitions.size(), 1u);

  const auto unreadable = dir_.write("dlc_load.json", "[");
  auto failed = runtime::binding::bind_playset_json(InputRequest(InputSource::from_path(unreadable), {}), false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "failed to parse Playset JSON");

  (void)check({"missing"});
  // The check just before rewrote kelm.toml to list a folder that does not exist, so the same path
  // that was bound above now fails.
  failed = runtime::binding::bind_playset_json(InputRequest(InputSource::from_path(dir_.path() / "kelm.toml"), {}), false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), ::testing::StartsWith("unavailable enabled mod inputs"));
}

// The progress events of one check, seen through a process-wide sink in a child process.
std::mutex g_events_mutex;
// Filled only in the child processes. Each child starts with it empty, so the events of one mode
// cannot satisfy the expectations of the other.
std::vector<std::string> g_events;

// Keeps progress events only and adds the summary field to the message, so an event without a
// summary stays a bare "check <stage>: done". The lock allows calls from several threads.
void collect_event(const logging::Event& event) {
  if (event.target != logging::kCheckProgressTarget) return;
  std::string line(event.message);
  for (const auto& field : event.fields)
    if (field.name == "summary") line += " summary=" + field.value;
  std::lock_guard lock(g_events_mutex);
  g_events.push_back(std::move(line));
}

TEST_F(CheckPipeline, StagesAndWhichDoneEventsCarryASummary) {
  mod("a", {{"common/scripted_effects/a.txt", "fx = { }"}});
  const std::vector<std::string> semantic_stages = {"runtime overlap", "semantic visibility", "required localisation",
                                                    "dependency misuse", "namespace conflicts"};
  // The threadsafe style starts the test binary again for each child instead of only forking, so
  // the child runs this test from its beginning, mod() included. The old style is put back at the
  // end because the flag is global.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto mode : {AnalysisMode::Basic, AnalysisMode::Semantic}) {
    // A child cannot report expectations to the parent, so it collects the names of failing
    // stages, writes them to stderr and turns them into its exit code. The empty pattern accepts
    // whatever stderr holds.
    EXPECT_EXIT(
        {
          logging::install_event_sink(&collect_event);
          (void)check({"a"}, mode);
          std::string failures;
          auto done_of = [&](const std::string& stage) -> std::string {
            for (const auto& e : g_events)
              if (e.starts_with("check " + stage + ": done")) return e;
            return "";
          };
          for (const auto* stage : {"base semantic index", "mod semantic indexes", "vanilla symbol index",
                                    "structural rules", "parse issue report"})
            if (done_of(stage) != std::string("check ") + stage + ": done") failures += std::string(stage) + "; ";
          if (!done_of("merge semantic indexes")
                   .starts_with("check merge semantic indexes: done summary=definitions=1 references=0 scopes="))
            failures += "merge; ";
          if (!done_of("resolve input").starts_with("check resolve input: done summary=mods=1 inventory_files="))
            failures += "resolve: " + done_of("resolve input") + "; ";
          for (const auto& stage : semantic_stages) {
            // A semantic stage has to be present in semantic mode and absent in basic mode; either
            // mismatch is a failure.
            const bool seen = !done_of(stage).empty();
            if (seen != (mode == AnalysisMode::Semantic)) failures += stage + "; ";
          }
          std::fputs(failures.c_str(), stderr);
          std::_Exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kelm::check
