/*
 * Checks how the outcome of a game session becomes one result per case. Most tests build a small
 * plan, compile it to a bundle, write a fake game log with the bundle's own prefixes and hand
 * bundle, plan and run to judge. The table covers verdicts drawn from the records of a single
 * case; later tests cover failures that hit the whole session, such as a bad exit, lost logs or a
 * bundle that does not fit its plan. The last one checks how a shared result is merged with its
 * isolated re-run.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kelm_test/compile/compile.h"
#include "compile/compile_testing.h"
#include "kelm_test/judge/judge.h"
#include "kelm_test/judge/verdict.h"

namespace kelm_test::judge {
namespace {

using namespace compile::testing;  // NOLINT: the small plans of the compiler's tests

// Checks scope, expect.1.0 and expect.2.0, all on the start date.
const CaseSpec kTwoExpects{.steps = {effect("add_prestige = 1", 10), expect({clause("prestige = 1", 11)}, 11),
                                     expect({clause("prestige = 2", 12)}, 12)}};
// Has no expect step, so scope is its only check and a good run ends as Smoke, not Passed.
// Advancing 2 days from 1444.11.11 puts its END on 1444.11.13.
const CaseSpec kSmoke{.steps = {effect("add_prestige = 1", 10), advance(2)}};

// A run with nothing wrong at session level, so a test can break one thing at a time. The error
// log is empty but present, because a log that is absent counts as a session error of its own.
kelm_runner::SessionRun clean_run(std::string game_log) {
  kelm_runner::SessionRun run;
  run.timing.wall_ms = 1500;
  run.game_log = std::move(game_log);
  run.error_log = "";
  run.exit.value = kelm_runner::GameExit::Success{};
  run.profile_intact = true;
  return run;
}

// Records written as "BEGIN", "PASS scope" or "END 1444.11.13" (the start date when none).
std::string game_log(const compile::Bundle& bundle, std::uint64_t index, const std::vector<std::string>& records) {
  // The log opens with a line that holds no test marker, so even an empty list of records gives a
  // log that is not empty.
  std::string out = "[persistentgamestate.cpp:1]: game started\n";
  for (const std::string& record : records) {
    // A date is recognised by a space followed by 1, which works for years that begin with 1.
    // "PASS expect.1.0" has no such pair, since its space is followed by an e, and keeps the start
    // date. "PASS scope 1444.11.13" is cut at position 10 into the record and its date.
    const std::size_t at = record.find(" 1");
    const std::string date = at == std::string::npos ? "1444.11.11" : record.substr(at + 1);
    out += fmt::format("[effectimplementation.cpp:1]: EVENT [{}]: {} {}\n", date, bundle.case_prefix(index),
                       record.substr(0, at));
  }
  return out;
}

// Puts status, checks, failures and notes into one string, so a row compares the whole verdict at
// once and a mismatch shows all of it. A failure reads check@line: message, with "-" for the line
// when it has no span.
std::string result_text(const model::CaseResult& r) {
  std::vector<std::string> failures;
  for (const model::Failure& f : r.failures)
    failures.push_back(fmt::format("{}@{}: {}", f.check, f.span ? std::to_string(f.span->start.line) : "-", f.message));
  return fmt::format("{} passed=[{}] failures=[{}] missing=[{}] notes=[{}]", r.status.debug_name(),
                     fmt::join(r.passed_checks, ","), fmt::join(failures, ","), fmt::join(r.missing_checks, ","),
                     fmt::join(r.notes, "|"));
}

struct VerdictRow {
  std::string name;
  CaseSpec spec;
  std::optional<model::ExpectedFailure> xfail;
  // In log order, in the short form that game_log reads; the order matters, because judge refuses
  // checks that come out of turn.
  std::vector<std::string> records;
  kelm_runner::GameExit exit;
  std::string result;
};

void PrintTo(const VerdictRow& row, std::ostream* os) { *os << row.name; }

class CaseVerdicts : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(CaseVerdicts, FollowTheRecordsOfTheCase) {
  const VerdictRow& row = GetParam();
  // Everything about the plan is settled before compile, because judge holds the bundle against
  // the plan and voids the log when they differ.
  plan::Plan plan = one_session({row.spec});
  plan.cases[0].case_.xfail = row.xfail;
  const auto bundle = compile::compile(plan, 0, context());
  ASSERT_TRUE(bundle.has_value()) << bundle.error().display();
  // The log takes its prefix from this same bundle; records under another run's prefix would not
  // be accepted as its own.
  kelm_runner::SessionRun run = clean_run(game_log(*bundle, 0, row.records));
  run.exit = row.exit;
  const std::vector<model::CaseResult> results = judge(*bundle, plan, run);
  // Stops the test here on a wrong count, since the lines below read the first element.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(result_text(results[0]), row.result);
  EXPECT_EQ(results[0].session, bundle->marker_prefix);
  EXPECT_EQ(results[0].timing.wall_ms, 1500u);
  // A session with a single case counts as dedicated; with two cases it is shared, as a later test
  // shows.
  EXPECT_EQ(results[0].isolation, model::SessionIsolation::dedicated);
}

const kelm_runner::GameExit kSuccess{kelm_runner::GameExit::Success{}};
// Complete and in plan order, with no dates given, so each record falls on the start date, as
// kTwoExpects needs.
const std::vector<std::string> kAllPass{"BEGIN", "PASS scope", "PASS expect.1.0", "PASS expect.2.0", "END"};

// A protocol error empties the lists of passed, failed and missing checks and leaves only a note:
// out_of_order logs two passes, yet passed stays empty. Missing records outweigh an expected
// failure, so x_failed_but_incomplete ends as Incomplete, not XFailed. After a failed scope the
// expects may be absent: setup_error lists both as missing and is still SetupError. The line
// behind @ is the one the clause was given in kTwoExpects, so expect.1.0 fails at 11 and
// expect.2.0 at 12.
INSTANTIATE_TEST_SUITE_P(
    Records, CaseVerdicts,
    ::testing::Values(
        VerdictRow{"passed", kTwoExpects, std::nullopt, kAllPass, kSuccess,
                   "Passed passed=[scope,expect.1.0,expect.2.0] failures=[] missing=[] notes=[]"},
        VerdictRow{"failed", kTwoExpects, std::nullopt,
                   {"BEGIN", "PASS scope", "FAIL expect.1.0", "PASS expect.2.0", "END"}, kSuccess,
                   "Failed passed=[scope,expect.2.0] failures=[expect.1.0@11: condition is false] missing=[] notes=[]"},
        VerdictRow{"setup_error", kTwoExpects, std::nullopt, {"BEGIN", "FAIL scope", "END"}, kSuccess,
                   "SetupError passed=[] failures=[scope@1: the case did not run in its declared country] "
                   "missing=[expect.1.0,expect.2.0] notes=[]"},
        VerdictRow{"nothing_logged", kTwoExpects, std::nullopt, {}, kSuccess,
                   "Incomplete passed=[] failures=[] missing=[BEGIN,scope,expect.1.0,expect.2.0,END] notes=[]"},
        VerdictRow{"end_missing", kTwoExpects, std::nullopt, {"BEGIN", "PASS scope", "PASS expect.1.0", "PASS expect.2.0"},
                   kSuccess, "Incomplete passed=[scope,expect.1.0,expect.2.0] failures=[] missing=[END] notes=[]"},
        VerdictRow{"out_of_order", kTwoExpects, std::nullopt, {"BEGIN", "PASS expect.2.0", "PASS expect.1.0"}, kSuccess,
                   "ProtocolError passed=[] failures=[] missing=[] notes=[out-of-order check expect.1.0]"},
        VerdictRow{"duplicate_result", kTwoExpects, std::nullopt, {"BEGIN", "PASS scope", "FAIL scope"}, kSuccess,
                   "ProtocolError passed=[] failures=[] missing=[] notes=[duplicate result for scope]"},
        VerdictRow{"after_end", kTwoExpects, std::nullopt, {"BEGIN", "END", "PASS scope"}, kSuccess,
                   "ProtocolError passed=[] failures=[] missing=[] notes=[record appears after END]"},
        VerdictRow{"begin_a_day_late", kTwoExpects, std::nullopt, {"BEGIN 1444.11.12"}, kSuccess,
                   "ProtocolError passed=[] failures=[] missing=[] "
                   "notes=[BEGIN engine date is 1444.11.12; expected 1444.11.11]"},
        VerdictRow{"check_on_wrong_date", kSmoke, std::nullopt, {"BEGIN", "PASS scope 1444.11.13"}, kSuccess,
                   "ProtocolError passed=[] failures=[] missing=[] "
                   "notes=[scope engine date is 1444.11.13; expected 1444.11.11]"},
        VerdictRow{"unknown_check", kSmoke, std::nullopt, {"BEGIN", "PASS expect.9.0"}, kSuccess,
                   "ProtocolError passed=[] failures=[] missing=[] notes=[unknown check expect.9.0]"},
        VerdictRow{"smoke", kSmoke, std::nullopt, {"BEGIN", "PASS scope", "END 1444.11.13"}, kSuccess,
                   "Smoke passed=[scope] failures=[] missing=[] notes=[]"},
        VerdictRow{"x_failed", kTwoExpects, model::ExpectedFailure{std::nullopt, false},
                   {"BEGIN", "PASS scope", "PASS expect.1.0", "FAIL expect.2.0", "END"}, kSuccess,
                   "XFailed passed=[scope,expect.1.0] failures=[expect.2.0@12: condition is false] missing=[] notes=[]"},
        VerdictRow{"x_failed_but_incomplete", kTwoExpects, model::ExpectedFailure{std::nullopt, false},
                   {"BEGIN", "PASS scope", "FAIL expect.1.0"}, kSuccess,
                   "Incomplete passed=[scope] failures=[expect.1.0@11: condition is false] missing=[expect.2.0,END] "
                   "notes=[]"},
        VerdictRow{"x_passed_strict", kTwoExpects, model::ExpectedFailure{std::nullopt, true}, kAllPass, kSuccess,
                   "XPassed { strict: true } passed=[scope,expect.1.0,expect.2.0] failures=[] missing=[] notes=[]"},
        // The records still show what passed before the run broke; nothing counts as missing.
        VerdictRow{"timed_out", kTwoExpects, std::nullopt, {"BEGIN", "PASS scope"},
                   kelm_runner::GameExit{kelm_runner::GameExit::TimedOut{300}},
                   "RuntimeError passed=[scope] failures=[] missing=[] notes=[runner timed out after 300 seconds]"}),
    [](const auto& info) { return info.param.name; });

// Each row breaks everything at once: the exit, both logs and the profile. This shows that session
// errors are gathered rather than cut off at the first, and fixes their order in the notes.
TEST(Judge, SessionErrorsOfTheExitAndTheLogs) {
  struct Row {
    kelm_runner::GameExit exit;
    // Only the first note depends on the exit; the three after it are the same in each row.
    std::string first_note;
  };
  for (const Row& row : std::vector<Row>{
           {{kelm_runner::GameExit::Failed{3}}, "runner exited unsuccessfully (Some(3))"},
           {{kelm_runner::GameExit::Failed{std::nullopt}}, "runner exited unsuccessfully (None)"},
           {{kelm_runner::GameExit::LaunchFailed{"no exe"}}, "cannot launch runner: no exe"},
           {{kelm_runner::GameExit::Cancelled{}}, "run was cancelled"}}) {
    const plan::Plan plan = one_session({kSmoke});
    const compile::Bundle bundle = *compile::compile(plan, 0, context());
    kelm_runner::SessionRun run = clean_run("");
    run.exit = row.exit;
    // Resetting makes the log absent, which is not the same as the empty text that clean_run was
    // given.
    run.game_log.reset();
    run.error_log.reset();
    run.profile_intact = false;
    const auto results = judge(bundle, plan, run);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, model::CaseStatus::Kind::runtime_error);
    EXPECT_EQ(results[0].notes,
              (std::vector<std::string>{row.first_note, "runner must produce an isolated error.log",
                                        "runner must produce game.log",
                                        "the real game profile changed during the run; isolation was violated"}));
  }
}

// Either kind of mismatch makes the log worthless for both cases, whatever it says. Each result
// then carries the same single note.
TEST(Judge, ABundleThatNoLongerMatchesItsPlanVoidsTheLogForEveryCase) {
  const plan::Plan plan = one_session({kSmoke, kSmoke});
  const compile::Bundle bundle = *compile::compile(plan, 0, context());
  // On its own this log would give case 0 a good Smoke verdict, so the protocol error below can
  // come only from the mismatch.
  const std::string log = game_log(bundle, 0, {"BEGIN", "PASS scope", "END 1444.11.13"});

  compile::Bundle altered = bundle;
  // The lookup throws if the bundle has no such file, so the test cannot quietly add a new file
  // instead of altering one.
  altered.files.at("commands.txt") += "ai\n";
  plan::Plan moved = plan;
  // Moves only the second case, which then disagrees with the start date of its session, so the
  // plan itself no longer compiles. The bundle in that row is the untouched one.
  moved.cases[1].case_.start.date = GameDate{1445, 1, 1};
  struct Row {
    // Refers to the locals above instead of copying them; they outlive the loop that uses the
    // rows.
    const compile::Bundle& bundle;
    const plan::Plan& plan;
    std::string note;
  };
  for (const Row& row : {Row{altered, plan, "bundle differs from the plan; unsupported or altered manifest"},
                         Row{bundle, moved, "plan no longer compiles: events/a.txt:2:3: case start date differs from "
                                            "its session"}}) {
    const auto results = judge(row.bundle, row.plan, clean_run(log));
    ASSERT_EQ(results.size(), 2u);
    for (const model::CaseResult& result : results) {
      EXPECT_EQ(result.status, model::CaseStatus::Kind::protocol_error);
      EXPECT_EQ(result.notes, std::vector<std::string>{row.note});
      EXPECT_EQ(result.isolation, model::SessionIsolation::shared);
    }
  }
}

// The plan holds only case 0, so the extra index 7 has no case to report on. It must be left out
// without failing the call, while case 0 still learns that the bundle does not match.
TEST(Judge, ACaseIndexThePlanLacksGetsNoResult) {
  const plan::Plan plan = one_session({kSmoke});
  compile::Bundle bundle = *compile::compile(plan, 0, context());
  bundle.cases.push_back(7);
  const auto results = judge(bundle, plan, clean_run(""));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].notes, std::vector<std::string>{"bundle differs from the plan; unsupported or altered manifest"});
}

// The isolated result is the one kept, with its status, isolation and own notes. One note is added
// after those, saying whether the re-run bore out the failure seen in the shared session.
TEST(Reconcile, NotesWhetherTheSharedFailureWasConfirmed) {
  // Both results describe the same case and differ only in what the test sets afterwards.
  const auto result = [](model::CaseStatus status) {
    return model::CaseResult{.index = 0,
                             .node = model::NodeId{"mod", *RelPath::make("events/a.txt"), std::nullopt,
                                                   model::CaseName::index(0), {}},
                             .content_id = {},
                             .origin = span_at(1),
                             .start = {kStart, "SWE"},
                             .status = status};
  };
  const model::CaseResult shared = result(model::CaseStatus::Kind::failed);
  model::CaseResult isolated = result(model::CaseStatus::Kind::passed);
  // A note of its own shows that reconcile appends to the list and does not replace it.
  isolated.notes = {"own"};
  isolated.isolation = model::SessionIsolation::dedicated;
  const model::CaseResult kept = reconcile(shared, isolated);
  EXPECT_EQ(kept.status, model::CaseStatus::Kind::passed);
  EXPECT_EQ(kept.isolation, model::SessionIsolation::dedicated);
  EXPECT_EQ(kept.notes, (std::vector<std::string>{"own", "failed as Failed in a shared session but passed alone; cases "
                                                         "interfered, so the grouping analysis is wrong for this case"}));

  // A strict unexpected pass counts as a failure, so it confirms the shared one although the
  // status is not the same. The expected notes hold "own" and one addition, which also shows that
  // the first call left its argument unchanged.
  isolated.status = model::CaseStatus::x_passed(true);
  EXPECT_EQ(reconcile(shared, isolated).notes,
            (std::vector<std::string>{"own", "failure in a shared session confirmed by an isolated re-run"}));
}

}  // namespace
}  // namespace kelm_test::judge
