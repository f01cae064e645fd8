// The browser session on fake jobs that wait for the test: what each result does to the browser
// state, the chains of jobs, cancelling, panics, and the selection and effect hooks.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "session_fakes.h"

namespace kelm_cli::tui::browser::session {
namespace {

using namespace std::chrono_literals;
namespace analyze = kelm::merge::analyze;
using app::testing::ch;
using testing::FakeAnalysisState;
using testing::FakeBuildState;
using testing::FakeSource;
using testing::FakeSourceState;

// Long enough never to expire on a loaded machine; pump returns as soon as a message arrives.
constexpr auto kWait = 60s;

// Runs a Session on the three fakes and lets a test step through its jobs. Each fake's state is
// shared between the rig and the job, so a test can swap `make` or `finish` while that job waits
// at its gate: the fakes read these only after the gate has been released. Creating the session
// already starts the first inspection, so a new rig has one job waiting. The helpers build on each
// other: start_analysis begins with finish_inspection, and finish_analysis expects start_analysis
// to have run.
struct SessionRig {
  std::shared_ptr<FakeSourceState> source = std::make_shared<FakeSourceState>();
  std::shared_ptr<FakeAnalysisState> analysis = std::make_shared<FakeAnalysisState>();
  std::shared_ptr<FakeBuildState> build = std::make_shared<FakeBuildState>();
  std::unique_ptr<Session> session = std::make_unique<Session>(
      std::make_shared<FakeSource>(source), testing::fake_analysis(analysis), testing::fake_build(build));

  app::App& app() { return session->app; }

  // Call this only while an inspection is running or about to run, because the acquire has no
  // timeout and would block forever. The single pump takes the inspection's result. A failed
  // ASSERT here leaves only this helper, not the test that called it.
  void finish_inspection() {
    source->gate.started.acquire();
    source->gate.release.release();
    ASSERT_TRUE(session->pump(kWait));
  }
  // From the first inspection to an analysis waiting after its first progress report.
  void start_analysis() {
    finish_inspection();
    ASSERT_TRUE(session->handle_key(ch(U'a')));
    // The fake sends its progress before it signals `started`, so the message is already on its
    // way when this returns. The pump below takes it, which leaves the result as the next message
    // for finish_analysis.
    analysis->gate.started.acquire();
    ASSERT_TRUE(session->pump(kWait));  // the progress
  }
  // Relies on start_analysis having taken both the start signal and the progress message;
  // otherwise this pump could return with the progress and the phase would still be Analyzing.
  void finish_analysis() {
    analysis->gate.release.release();
    ASSERT_TRUE(session->pump(kWait));
  }
  // Takes the lock because the job's thread appends to the list. The index counts analyses in the
  // order they started, and `at` throws if that analysis has not started yet.
  analyze::CancellationToken token(std::size_t i) {
    std::lock_guard lock(analysis->mutex);
    return analysis->tokens.at(i);
  }
  // Lets any fake still waiting end, so no thread outlives the test's fakes in a waiting state.
  ~SessionRig() {
    // This body runs before the members are destroyed, so the gates are open by the time the
    // session goes and joins its threads. Eight permits are more than the jobs a test leaves
    // waiting, and unused ones do no harm.
    source->gate.release.release(8);
    analysis->gate.release.release(8);
    build->gate.release.release(8);
  }
};

// The phase is a variant, so this asks which alternative it holds without reading its contents.
template <typename Phase>
bool in_phase(const app::App& app) {
  return std::holds_alternative<Phase>(app.phase);
}

TEST(BrowserSession, FirstInspectionRunsBeforeAnyKey) {
  SessionRig rig;
  // These checks cannot race with the job: the inspection stays at its gate until
  // finish_inspection releases it.
  EXPECT_TRUE(in_phase<app::phase::Inspecting>(rig.app()));
  EXPECT_TRUE(rig.session->busy());
  EXPECT_EQ(rig.session->generation(), 1u);
  EXPECT_FALSE(rig.session->pump(0ns)) << "nothing arrived yet, and a zero timeout does not wait";
  rig.finish_inspection();
  EXPECT_FALSE(rig.session->busy());
}

TEST(BrowserSession, InspectionResultsFillTheApp) {
  // A default result carries no analysis input, which is what must leave `analysis_input_ready`
  // false even though the inspection itself succeeded.
  InspectionResult not_ready;
  not_ready.base_data_ready = false;
  InspectionResult explicit_playset = testing::ready_inspection(false);
  // Replaces the current-playset input with a path. Only this kind of input is expected to set the
  // app's `playset_path`; the other two cases expect it empty.
  explicit_playset.analysis_input = analysis_input::ExplicitPlayset{"/mods/playset.json"};
  struct Case {
    const char* name;
    InspectionResult result;
    bool input_ready;
    bool base_ready;
    std::optional<std::filesystem::path> playset_path;
  } cases[] = {
      {"current playset, base data built", testing::ready_inspection(true), true, true, std::nullopt},
      {"game or Workshop not ready", not_ready, false, false, std::nullopt},
      {"explicit playset", explicit_playset, true, false, "/mods/playset.json"},
  };
  for (const Case& c : cases) {
    SessionRig rig;
    // In time although the session already exists, since the inspection calls `make` only after
    // its gate opens.
    rig.source->make = [&c] { return c.result; };
    // Values other than zero, so the checks below can tell that a new inspection resets the
    // selection and the scroll position.
    rig.app().selected_mod = 1;
    rig.app().issues_scroll = 4;
    rig.finish_inspection();
    EXPECT_TRUE(in_phase<app::phase::Ready>(rig.app())) << c.name;
    EXPECT_EQ(rig.app().analysis_input_ready, c.input_ready) << c.name;
    EXPECT_EQ(rig.app().base_data_ready, c.base_ready) << c.name;
    EXPECT_EQ(rig.app().playset_path, c.playset_path) << c.name;
    EXPECT_EQ(rig.app().selected_mod, 0u) << c.name;
    EXPECT_EQ(rig.app().issues_scroll, 0u) << c.name;
    ASSERT_TRUE(rig.app().inspection.has_value()) << c.name;
  }
}

TEST(BrowserSession, AnalysisReportsProgressThenShowsItsView) {
  SessionRig rig;
  rig.start_analysis();
  // Each job started takes the next generation: the first inspection had 1, this analysis has 2.
  EXPECT_EQ(rig.session->generation(), 2u);
  EXPECT_TRUE(rig.session->busy());
  const auto* analyzing = std::get_if<app::phase::Analyzing>(&rig.app().phase);
  ASSERT_NE(analyzing, nullptr);
  // Phase number 2, not finished, 2 whole seconds, 0 of 10 units. The fake reported 2500 ms, which
  // is cut to 2 and not rounded up.
  EXPECT_EQ(analyzing->progress, (app::AnalysisProgress{2, false, 2, 0, 10}));
  {
    std::lock_guard lock(rig.analysis->mutex);
    EXPECT_TRUE(rig.analysis->args.at(0).out.filename().string().starts_with("kelm-tui-analysis-"));
    EXPECT_TRUE(rig.analysis->args.at(0).non_interactive);
  }
  rig.finish_analysis();
  ASSERT_NE(rig.app().analysis(), nullptr);
  EXPECT_EQ(rig.app().analysis()->units.size(), 1u);
  EXPECT_FALSE(rig.session->busy());
  EXPECT_FALSE(rig.token(0).is_cancelled()) << "a finished analysis's token is dropped, not cancelled";
  // A false return means the session should end. With no analysis running, quitting has nothing to
  // cancel, so the token stays as it was.
  EXPECT_FALSE(rig.session->handle_key(ch(U'q')));
  EXPECT_FALSE(rig.token(0).is_cancelled());
}

TEST(BrowserSession, OneInspectionFeedsOneAnalysis) {
  SessionRig rig;
  rig.start_analysis();
  // Set while the analysis waits at its gate, so this failure replaces the default successful
  // view.
  rig.analysis->finish = [] { return std::expected<app::AnalysisView, std::string>(std::unexpected("no")); };
  rig.finish_analysis();
  ASSERT_TRUE(in_phase<app::phase::AnalysisFailed>(rig.app()));
  // The key is handled without ending the session, but it starts nothing: the first analysis used
  // up the inspection's input. The unchanged generation below confirms that no job was started.
  EXPECT_TRUE(rig.session->handle_key(ch(U'a')));
  EXPECT_TRUE(in_phase<app::phase::AnalysisFailed>(rig.app())) << "a second analysis needs a new inspection";
  EXPECT_EQ(rig.session->generation(), 2u);
}

TEST(BrowserSession, ReinspectingAfterAFailedAnalysisAnalysesAgainOnItsOwn) {
  SessionRig rig;
  rig.start_analysis();
  rig.analysis->finish = [] { return std::expected<app::AnalysisView, std::string>(std::unexpected("no")); };
  rig.finish_analysis();
  EXPECT_TRUE(rig.session->handle_key(ch(U'r')));
  EXPECT_TRUE(in_phase<app::phase::Inspecting>(rig.app()));
  // The failed analysis makes `r` set this flag, and the flag is what starts the next analysis
  // without another `a`.
  EXPECT_TRUE(rig.app().analyze_after_inspection);
  rig.finish_inspection();
  // No key was pressed since `r`, so this start signal can only come from the chained analysis.
  rig.analysis->gate.started.acquire();
  EXPECT_TRUE(in_phase<app::phase::Analyzing>(rig.app()));
  // Inspection 1, failed analysis 2, second inspection 3, chained analysis 4.
  EXPECT_EQ(rig.session->generation(), 4u);
}

TEST(BrowserSession, QuittingCancelsARunningAnalysisOnly) {
  {
    SessionRig rig;
    rig.start_analysis();
    EXPECT_FALSE(rig.session->handle_key(ch(U'q')));
    EXPECT_TRUE(rig.token(0).is_cancelled());
    rig.analysis->gate.release.release();  // the fake job returns; its thread is joined
  }
  {
    SessionRig rig;
    rig.start_analysis();
    // Copied before the session goes; the copy still shows a cancellation made through the
    // session's own token.
    const auto token = rig.token(0);
    // Has to come before the reset, which joins the thread: a job still waiting at its gate would
    // make the reset hang. The result is never pumped, so for the session the analysis is still
    // running when it is dropped.
    rig.analysis->gate.release.release();  // lets the joined job return once it is cancelled
    rig.session.reset();
    EXPECT_TRUE(token.is_cancelled()) << "dropping the session cancels the analysis";
  }
  {
    // Quitting during an inspection ends the session once the inspection, which cannot be
    // cancelled, has returned: its thread is joined, never left running past the session.
    SessionRig rig;
    EXPECT_FALSE(rig.session->handle_key(ch(U'q')));
    // The gate is opened before the reset for the same reason: the join would otherwise wait for
    // an inspection that nobody releases.
    rig.source->gate.started.acquire();
    rig.source->gate.release.release();
    rig.session.reset();
  }
}

TEST(BrowserSession, BaseDataBuildCountsFinishedStagesThenReinspects) {
  SessionRig rig;
  rig.source->make = [] { return testing::ready_inspection(false); };
  rig.finish_inspection();
  // `B` and then `y` start the build; the generation goes from 1 to 2 once both have been handled.
  ASSERT_TRUE(rig.session->handle_key(ch(U'B')));
  ASSERT_TRUE(rig.session->handle_key(ch(U'y')));
  EXPECT_EQ(rig.session->generation(), 2u);
  // The signal comes from inside parse_documents, so hash_inputs has already run to its end.
  rig.build->gate.started.acquire();
  const app::phase::BuildingBaseData* building = nullptr;
  // Pumps until the stage text shows parse_documents rather than counting messages. The pointer is
  // fetched again after each pump, because handling a message may change the phase it points into.
  for (;;) {
    ASSERT_TRUE(rig.session->pump(kWait));
    building = std::get_if<app::phase::BuildingBaseData>(&rig.app().phase);
    ASSERT_NE(building, nullptr);
    if (building->stage == "parse_documents") break;
  }
  // The one finished stage is hash_inputs; parse_documents is still waiting at the gate.
  EXPECT_EQ(building->finished, 1u) << "the start of parse_documents changes the text, not the count";
  // Changed before the build may finish, so the inspection that follows the build already reports
  // the base data as ready.
  rig.source->make = [] { return testing::ready_inspection(true); };
  rig.build->gate.release.release();
  while (!in_phase<app::phase::Inspecting>(rig.app())) ASSERT_TRUE(rig.session->pump(kWait));
  // The strings returned by the build are joined with spaces after the fixed sentence.
  EXPECT_EQ(rig.app().info_line, "Base data built. installed eu4 1.37.5");
  // Inspection 1, build 2, and the inspection started by the finished build 3.
  EXPECT_EQ(rig.session->generation(), 3u);
  rig.finish_inspection();
  EXPECT_TRUE(rig.app().base_data_ready);
}

TEST(BrowserSession, FailuresAndPanicsBecomeTexts) {
  // `throw 7` stands for an exception not derived from std::exception, which has no text and must
  // show as "unknown panic". The last case has a null `fault`: its build returns an ordinary
  // error, so the text lacks the "panicked" part.
  struct Case {
    const char* name;
    const char* job;  // "inspection", "analysis" or "build"
    std::function<void()> fault;
    std::string shown;  // the failed analysis's message, or the error line
  } cases[] = {
      {"inspection panic", "inspection", [] { throw std::runtime_error("disk gone"); },
       "input inspection panicked: disk gone"},
      {"inspection panic without text", "inspection", [] { throw 7; }, "input inspection panicked: unknown panic"},
      {"analysis panic", "analysis", [] { throw std::runtime_error("bad unit"); }, "analysis panicked: bad unit"},
      {"analysis panic without text", "analysis", [] { throw 7; }, "analysis panicked: unknown panic"},
      {"build panic", "build", [] { throw std::logic_error("no disk"); },
       "Building base data failed: base data build panicked: no disk"},
      {"build panic without text", "build", [] { throw 7; },
       "Building base data failed: base data build panicked: unknown panic"},
      {"build error", "build", nullptr, "Building base data failed: no game"},
  };
  for (const Case& c : cases) {
    SessionRig rig;
    const std::string job = c.job;
    if (job == "inspection") {
      // Capturing the case by reference is fine because the table outlives the rig. The exception
      // is thrown on the job's side after the gate, so it has to come back to the test as a
      // message.
      rig.source->make = [&c]() -> InspectionResult {
        c.fault();
        return {};
      };
      rig.finish_inspection();
      // An inspection that throws ends in the same phase as a failed analysis, not in one of its
      // own.
      const auto* failed = std::get_if<app::phase::AnalysisFailed>(&rig.app().phase);
      ASSERT_NE(failed, nullptr) << c.name;
      EXPECT_EQ(failed->message, c.shown) << c.name;
      EXPECT_FALSE(rig.session->busy()) << c.name;
    } else if (job == "analysis") {
      rig.analysis->finish = [&c]() -> std::expected<app::AnalysisView, std::string> {
        c.fault();
        return std::unexpected("unreached");
      };
      rig.start_analysis();
      rig.finish_analysis();
      const auto* failed = std::get_if<app::phase::AnalysisFailed>(&rig.app().phase);
      ASSERT_NE(failed, nullptr) << c.name;
      EXPECT_EQ(failed->message, c.shown) << c.name;
    } else {
      // The text is built up in layers: "no disk" becomes "base data build panicked: no disk", and
      // then gets "Building base data failed: " in front.
      rig.build->finish = [&c]() -> std::expected<std::vector<std::string>, std::string> {
        if (c.fault) c.fault();
        return std::unexpected("no game");
      };
      rig.finish_inspection();
      rig.session->handle_key(ch(U'B'));
      rig.session->handle_key(ch(U'y'));
      rig.build->gate.started.acquire();
      rig.build->gate.release.release();
      while (!in_phase<app::phase::Inspecting>(rig.app())) ASSERT_TRUE(rig.session->pump(kWait)) << c.name;
      // A failed build is also followed by a new inspection, and the error line must still be
      // there once that has begun. The rig's destructor releases this last inspection.
      EXPECT_EQ(rig.app().error_line, c.shown) << c.name;
    }
  }
}

TEST(BrowserSession, SelectionAndFailedEffects) {
  SessionRig rig;
  term::Buffer screen(term::Rect{0, 0, 10, 2});
  // The selection below covers the whole row, borders and padding included, so getting "abc" and a
  // count of 3 shows that both are left out of the copy.
  screen.set_string(0, 0, "│ abc   │", term::Style{}, 10);
  struct Case {
    const char* name;
    bool requested;
    bool has_selection;
    std::optional<std::string> text;
    std::optional<std::string> info;
  } cases[] = {
      {"three characters", true, true, "abc", "Copied 3 selected characters."},
      {"a request without a selection", true, false, std::nullopt, std::nullopt},
      {"a selection without a request", false, true, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // One rig serves all the cases, so everything a case could leave behind is set again first.
    rig.app().info_line.reset();
    rig.app().copy_requested = c.requested;
    rig.app().has_selection = c.has_selection;
    rig.app().selection = {0, 0, 9, 0};
    rig.app().selection_area = term::Rect{0, 0, 10, 2};
    EXPECT_EQ(rig.session->take_selection(screen), c.text) << c.name;
    EXPECT_EQ(rig.app().info_line, c.info) << c.name;
    // The request is used up even when there was no selection to copy, so it cannot fire on a
    // later frame.
    EXPECT_FALSE(rig.app().copy_requested) << c.name;
  }
  rig.session->effect_failed("could not copy: broken pipe");
  EXPECT_EQ(rig.app().error_line, "could not copy: broken pipe");
  EXPECT_FALSE(rig.app().info_line.has_value());
}

TEST(BrowserSession, ProgressRecordKeepsTheUnitCountAfterTheUnitPhase) {
  auto [sender, receiver] = make_channel<SessionMessage>();
  // The 5 is the generation that has to appear on each message, which is how a session can tell
  // messages of an old job from those of the current one.
  ChannelProgress progress(sender, 5);
  using analyze::MergePhase;
  using analyze::MergePhaseState;
  // The cases share one ChannelProgress and must run in this order. The last one reports 0 of 3
  // for another phase, yet the record keeps the 40 of 40 remembered from the unit phase. Before
  // that phase there is no count at all. Times are cut to whole seconds, so 1999 ms gives 1.
  struct Case {
    const char* name;
    analyze::MergeProgress update;
    app::AnalysisProgress record;
  } cases[] = {
      {"before the unit phase", {MergePhase::PlanMerge, MergePhaseState::Finished, 1, 1, 1999ms},
       {1, true, 1, std::nullopt, std::nullopt}},
      {"units start", {MergePhase::AnalyzeUnits, MergePhaseState::Started, 0, 40, 2s}, {2, false, 2, 0, 40}},
      {"units finish", {MergePhase::AnalyzeUnits, MergePhaseState::Finished, 40, 40, 9s}, {2, true, 9, 40, 40}},
      {"a later phase keeps the final count", {MergePhase::ValidateOutput, MergePhaseState::Started, 0, 3, 10s},
       {3, false, 10, 40, 40}},
  };
  for (const Case& c : cases) {
    progress.update(c.update);
    auto message = receiver.try_receive();
    ASSERT_TRUE(message.has_value()) << c.name;
    const auto* sent = std::get_if<message::Progress>(&*message);
    ASSERT_NE(sent, nullptr) << c.name;
    EXPECT_EQ(sent->generation, 5u) << c.name;
    EXPECT_EQ(sent->progress, c.record) << c.name;
  }
}

// A job that outlives the browser keeps sending: those messages must be freed at once (not
// queued for a receiver that will never read them), the send must return, and a channel whose
// receiver is alive must still deliver in order.
TEST(BrowserSession, SendsToAGoneReceiverAreDropped) {
  auto payload = std::make_shared<int>(7);
  auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
  { auto gone = std::move(receiver); }
  sender.send(payload);
  sender.send(payload);
  // Only the local pointer is left. A copy kept in the queue by either send would raise the count
  // to 2 or 3.
  EXPECT_EQ(payload.use_count(), 1) << "a message sent after the receiver left is still held";

  auto [live_sender, live_receiver] = make_channel<std::shared_ptr<int>>();
  live_sender.send(payload);
  live_sender.send(std::make_shared<int>(8));
  const auto first = live_receiver.try_receive();
  const auto second = live_receiver.try_receive();
  ASSERT_TRUE(first && second);
  // Comparing addresses shows that the very object sent first comes out first; the 8 follows it.
  EXPECT_EQ(first->get(), payload.get());
  EXPECT_EQ(**second, 8);
  EXPECT_FALSE(live_receiver.try_receive()) << "nothing beyond what was sent";
}

}  // namespace
}  // namespace kelm_cli::tui::browser::session
