/*
 * Runs compile on small plans and checks what the bundle holds: names, file paths, the command
 * file, launch arguments and case order, as well as the errors that stop it. Most tests go through
 * compiled, which takes session 0 and hands back the bundle itself. Names that contain digits from
 * the marker prefix are checked against marker_digits, so no test spells the digits out. The last
 * test changes a compiled bundle's requirements by hand and compares them with what a runner
 * offers.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/compile/compile.h"
#include "compile_testing.h"

namespace kelm_test::compile::testing {
namespace {

// The digest digits the marker carries; the namespace and the test mod name use its prefixes.
std::string marker_digits(const Bundle& bundle) { return bundle.marker_prefix.substr(bundle.marker_prefix.rfind(' ') + 1); }

// The expectation records a failure with the compiler's own message but does not stop the test, so
// value() is still reached after it. Tests that expect an error call compile directly.
Bundle compiled(const plan::Plan& plan, const CompileContext& ctx = context()) {
  auto bundle = compile(plan, 0, ctx);
  EXPECT_TRUE(bundle.has_value()) << bundle.error().display();
  return std::move(bundle).value();
}

// One effect and no advance, so the case ends on its start date and needs no game time.
const CaseSpec kSimple{.steps = {effect("add_prestige = 1", 10)}};

// A plan that must fail, with the complete error text expected. The name also becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct ErrorRow {
  std::string name;
  plan::Plan plan;
  std::uint64_t session = 0;
  std::string mod = "My Mod";
  std::string display;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.name; }

// Changes the number the session carries while it stays at position 0, so the position asked for
// and the session's own index disagree.
plan::Plan session_numbered(std::uint64_t index) {
  plan::Plan plan = one_session({kSimple});
  plan.sessions[0].index = index;
  return plan;
}

// one_session takes its date from the first case, 1444.11.11, so the second case at 1500.1.1 no
// longer matches its session.
plan::Plan later_second_case() { return one_session({kSimple, CaseSpec{.steps = {}, .date = GameDate{1500, 1, 1}}}); }

class CompileErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(CompileErrors, StopWithTheFirstProblem) {
  const ErrorRow& row = GetParam();
  const auto bundle = compile(row.plan, row.session, context("run1", row.mod));
  ASSERT_FALSE(bundle.has_value());
  EXPECT_EQ(bundle.error().display(), row.display);
}

// Two rows reach "unknown session" by different routes: asking for 1 when the plan holds just
// session 0, and finding a session at position 0 that says it is 3.
INSTANTIATE_TEST_SUITE_P(
    Sessions, CompileErrors,
    ::testing::Values(ErrorRow{"index_past_the_end", one_session({kSimple}), 1, "My Mod", "unknown session"},
                      ErrorRow{"index_not_its_own", session_numbered(3), 0, "My Mod", "unknown session"},
                      ErrorRow{"bad_mod_name", one_session({kSimple}), 0, "a::b",
                               R"(invalid mod name "a::b"; it must be nonempty without "::" or control characters)"},
                      ErrorRow{"no_cases", one_session({}), 0, "My Mod", "session has no cases"},
                      // The span is the second case's origin, line 2.
                      ErrorRow{"start_date_differs", later_second_case(), 0, "My Mod",
                               "events/a.txt:2:3: case start date differs from its session"}),
    [](const auto& info) { return info.param.name; });

TEST(Compile, NamespaceSlugs) {
  struct Row {
    std::string mod;
    std::string prefix;
  };
  // The slug is lowercased, each run of other characters becomes one underscore, and underscores
  // at the ends are dropped. A name with no usable character leaves an empty slug, and the result
  // then has no doubled underscore. In the third row the letters a to w take 23 places and the
  // underscore is the 24th; it is trimmed after the cut, so one underscore remains before the
  // digits.
  for (const Row& row : std::vector<Row>{{"My Mod: Ultimate!", "kelm_test_my_mod_ultimate_"},
                                         {"Ωμέγα — ☃", "kelm_test_"},
                                         // Cut at 24 characters, where the 24th is "_".
                                         {"abcdefghijklmnopqrstuvw xyz", "kelm_test_abcdefghijklmnopqrstuvw_"},
                                         {"__Lead  & Trail__", "kelm_test_lead_trail_"}}) {
    const Bundle bundle = compiled(one_session({kSimple}), context("run1", row.mod));
    EXPECT_EQ(bundle.namespace_, row.prefix + marker_digits(bundle).substr(0, 12)) << row.mod;
  }
}

TEST(Compile, NamespaceOfAModEventGetsChecksSuffixOnce) {
  plan::Plan plan = one_session({kSimple});
  // Compiled before any events are added, to learn the namespace that the events below must clash
  // with. The later comparison also relies on the digits staying the same once the plan has
  // events.
  const std::string plain = compiled(plan).namespace_;
  const auto event = [](std::string id) {
    return collect::EventDefinition{*kelm_annotation::value::EventId::parse(id), span_at(1), "", true, false};
  };
  // The event numbered 7 sits in the plain namespace, and that clash brings the suffix; "flavor.1"
  // has no bearing on it. The suffix then shows in the file names too.
  plan.events = {event("flavor.1"), event(plain + "_checks.1"), event(plain + ".7")};
  const Bundle bundle = compiled(plan);
  EXPECT_EQ(bundle.namespace_, plain + "_checks");
  EXPECT_TRUE(bundle.files.contains(fmt::format("test_mod/events/{}_checks.txt", plain)));
  EXPECT_TRUE(bundle.files.contains(fmt::format("{}_checks_start.txt", plain)));
}

TEST(Compile, CommandFileRunsGameTimeOnlyWhenACaseEndsLater) {
  struct Row {
    std::vector<CaseSpec> cases;
    std::string_view tail;
  };
  // One case that ends after its start date is enough for the closing speed command: the third row
  // pairs kSimple, which ends on day 0, with a case that advances one day.
  for (const Row& row : std::vector<Row>{{{kSimple}, ""},
                                         // The chain after a fired event waits no days.
                                         {{CaseSpec{.steps = {fire("flavor.1", 10)}}}, ""},
                                         {{kSimple, CaseSpec{.steps = {advance(1)}}}, "speed 5\n"}}) {
    const Bundle bundle = compiled(one_session(row.cases));
    EXPECT_EQ(bundle.files.at("commands.txt"), fmt::format("speed 0\nrun {}_start.txt\n{}", bundle.namespace_, row.tail));
  }
}

TEST(Compile, FilesDescriptorAndLaunch) {
  plan::Plan plan = one_session({kSimple});
  plan.sessions[0].ai_off = false;
  // The first and third paths both flatten to "x_h.txt", so three helpers produce two files.
  plan.helper_files = {{*RelPath::make("tests/events/x/h.txt"), "first"},
                       {*RelPath::make("tests/events/solo.txt"), "solo"},
                       {*RelPath::make("tests/events/x_h.txt"), "second"}};
  const Bundle bundle = compiled(plan, context("run1", R"(Say "hi" \o/)"));
  const std::string& ns = bundle.namespace_;
  std::vector<std::string> paths;
  for (const auto& [path, text] : bundle.files) paths.push_back(path);
  // The paths come out in sorted order, and the list is exact: an extra generated file fails here
  // as well as a missing one.
  EXPECT_EQ(paths, (std::vector<std::string>{"commands.txt", ns + "_start.txt", "test_mod/descriptor.mod",
                                             fmt::format("test_mod/events/{}.txt", ns),
                                             fmt::format("test_mod/events/{}_helper_solo.txt", ns),
                                             fmt::format("test_mod/events/{}_helper_x_h.txt", ns)}));
  // Two helpers flatten to one name: the later text is kept.
  EXPECT_EQ(bundle.files.at(fmt::format("test_mod/events/{}_helper_x_h.txt", ns)), "second");
  EXPECT_EQ(bundle.test_mod_name, fmt::format(R"(Say "hi" \o/ tests [{}])", marker_digits(bundle).substr(0, 6)));
  // The descriptor quotes the name, so its quotes and backslash are escaped there, while
  // test_mod_name above keeps them as they are. Both end in the first six marker digits.
  EXPECT_EQ(bundle.files.at("test_mod/descriptor.mod"),
            fmt::format(R"(name = "Say \"hi\" \\o/ tests [{}]")"
                        "\n",
                        marker_digits(bundle).substr(0, 6)));
  EXPECT_EQ(bundle.launch.args,
            (std::vector<std::string>{"-start_tag=SWE", "-auto_run=commands.txt", "-seed=42", "-debug"}));
  // Turning ai_off off in the session must reach both the launch settings and the requirements.
  EXPECT_EQ(bundle.launch.ai, model::AiMode::on);
  EXPECT_EQ(bundle.requires_, (SessionRequirements{kStart, false, false}));
  EXPECT_EQ(bundle.protocol, 2u);
}

// The "tests/events/" prefix is removed only at the start of the path and only as whole
// directories; the slashes that remain become underscores. So "tests/eventsx" and
// "other/tests/events" keep all their parts.
TEST(Compile, FlattenHelperPath) {
  EXPECT_EQ(flatten_helper_path("tests/events/x/h.txt"), "x_h.txt");
  EXPECT_EQ(flatten_helper_path("tests/eventsx/h.txt"), "tests_eventsx_h.txt");
  EXPECT_EQ(flatten_helper_path("other/tests/events/h.txt"), "other_tests_events_h.txt");
}

TEST(Compile, CasePrefixKeepsThePlanWideIndex) {
  plan::Plan plan = one_session({kSimple, kSimple, kSimple});
  // The session leaves out case 1 and runs case 2 first. Prefixes use the index within the plan,
  // so they read c2 and c0, not positions in this list.
  plan.sessions[0].cases = {2, 0};
  const Bundle bundle = compiled(plan);
  EXPECT_EQ(bundle.cases, (std::vector<std::uint64_t>{2, 0}));
  EXPECT_EQ(bundle.case_prefix(0), bundle.marker_prefix + " c0");
  EXPECT_TRUE(bundle.marker_prefix.starts_with("KELM_TEST_V2 run1 "));
  EXPECT_EQ(marker_digits(bundle).size(), 16u);
  const std::string& events = bundle.files.at(fmt::format("test_mod/events/{}.txt", bundle.namespace_));
  EXPECT_NE(events.find(bundle.case_prefix(2) + " BEGIN"), std::string::npos);
  // Case 2 must end before case 0 begins in the events text, which follows the session's order and
  // not the numeric one.
  EXPECT_LT(events.find(bundle.case_prefix(2) + " END"), events.find(bundle.case_prefix(0) + " BEGIN"));
  EXPECT_EQ(bundle.windows.front().case_, 2u);
}

TEST(Compile, IsDeterministicAndFollowsTheRunId) {
  const plan::Plan plan = one_session({kSimple, CaseSpec{.steps = {advance(3)}}});
  const Bundle first = compiled(plan);
  EXPECT_EQ(compiled(plan), first);
  // Only the run id changes. The digits change with it, and through them the namespace and the
  // test mod name, while the "my_mod" slug stays.
  const Bundle other = compiled(plan, context("run2"));
  EXPECT_NE(marker_digits(other), marker_digits(first));
  EXPECT_TRUE(other.marker_prefix.starts_with("KELM_TEST_V2 run2 "));
  EXPECT_NE(other.namespace_, first.namespace_);
  EXPECT_EQ(other.namespace_, "kelm_test_my_mod_" + marker_digits(other).substr(0, 12));
  EXPECT_NE(other.test_mod_name, first.test_mod_name);
}

TEST(CheckCapabilities, ReasonsInOrder) {
  const kelm_runner::RunnerCapabilities runner = kelm_runner::capabilities();
  // The literal lists the start dates on offer, then whether AI can be disabled, then whether
  // cases can share a session. The expectations below rest on these values.
  EXPECT_EQ(runner, (kelm_runner::RunnerCapabilities{{kStart}, true, false}));
  Bundle bundle = compiled(one_session({kSimple}));
  bundle.requires_ = SessionRequirements{kStart, true, false};
  EXPECT_TRUE(check_capabilities(bundle, runner).has_value());
  bundle.requires_.shared_session = true;
  EXPECT_EQ(check_capabilities(bundle, runner).error().display(),
            "runner cannot run this session: several cases in one session are not supported");
  // shared_session is still true from the step above, so two reasons apply, and the date comes
  // first.
  bundle.requires_.start_date = GameDate{1500, 1, 1};
  EXPECT_EQ(check_capabilities(bundle, runner).error().reasons,
            (std::vector<std::string>{"start date 1500.1.1 is not provided",
                                      "several cases in one session are not supported"}));
  // The reverse case: this runner shares sessions but can't disable AI, so of the three
  // requirements just the AI one is reported.
  const kelm_runner::RunnerCapabilities keeps_ai{{kStart}, false, true};
  bundle.requires_ = SessionRequirements{kStart, true, true};
  EXPECT_EQ(check_capabilities(bundle, keeps_ai).error().reasons,
            (std::vector<std::string>{"disabling AI is not supported"}));
}

}  // namespace
}  // namespace kelm_test::compile::testing
