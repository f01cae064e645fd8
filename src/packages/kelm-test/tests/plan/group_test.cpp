/*
 * Checks how expanded cases are spread over sessions: cases with the same start date can share one
 * unless a setting, a lint result or a clash with a member keeps them apart, and a case left alone
 * gets a recorded reason. A list of Spec values is turned into an expansion plus lint analyses
 * under matching indexes, group builds the plan from both, and plan_text renders sessions and
 * reasons as strings to compare in full. The last test derives a second plan from a finished one,
 * which must stay as it was.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "kelm_test/plan/group.h"

namespace kelm_test::plan {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::value::GameDate;

// One case to group: its start, settings and what lint found (none: no analysis at all).
struct Spec {
  std::string tag;
  GameDate date{1444, 11, 11};
  std::optional<model::SessionPolicy> session = std::nullopt;
  model::AiMode ai = model::AiMode::off;
  bool player = false;
  // Present but empty by default, so a plain Spec counts as analysed and is free to share.
  std::optional<lint::StaticAnalysis> analysis = lint::StaticAnalysis{};
};

struct Grouped {
  Expansion expansion;
  lint::LintOutcome lint;
};

Grouped grouped(const std::vector<Spec>& specs) {
  Grouped out;
  for (const Spec& spec : specs) {
    // Taken before the case is added, so it equals the case's position. The lint map uses the same
    // number as its key, which is how group can match an analysis to its case.
    const std::uint64_t index = out.expansion.cases.size();
    model::TestCase c{
        .node = model::NodeId{"mod", *RelPath::make("tests/t.txt"), std::nullopt,
                              model::CaseName::named(fmt::format("c{}", index)), {}},
        .content_id = {},
        .origin = {*RelPath::make("tests/t.txt"), {}, {}},
        .start = model::StartPoint{spec.date, spec.tag}};
    c.ai = spec.ai;
    c.session = spec.session;
    c.player = spec.player;
    out.expansion.cases.push_back(ExpandedCase{std::move(c), {}, index});
    // Without an entry in the map the case is planned alone, with the reason "no static analysis
    // result".
    if (spec.analysis) {
      lint::StaticAnalysis analysis = *spec.analysis;
      // A case's own start tag always counts as a country it reaches. A DAN case that also reaches
      // FRA therefore clashes with a case that starts as FRA, although the start tags differ.
      analysis.countries.insert(spec.tag);
      out.lint.analyses.emplace(index, std::move(analysis));
    }
  }
  return out;
}

std::string reason_text(const SharingReason& reason) {
  // Indexed by the numeric value of the reason kind, so the names must keep the order of its
  // enumerators.
  static constexpr const char* kNames[] = {"user_declared",   "project_default", "forced_by_cli",  "runner_unsupported",
                                           "ai_enabled",      "requires_player", "unknown_effect", "global_state",
                                           "same_tag",        "overlap",         "only_candidate", "isolated_rerun"};
  std::string out = kNames[static_cast<int>(reason.kind)];
  // For these two kinds the number is the index of the case that is in the way, not of its
  // session: overlap(1) names case 1, which sits in session 0.
  if (reason.kind == SharingReason::Kind::same_tag || reason.kind == SharingReason::Kind::overlap)
    out += fmt::format("({})", reason.other);
  if (reason.kind == SharingReason::Kind::unknown_effect) out += "(" + reason.detail + ")";
  return out;
}

// "0 SWE 1444.11.11 [0,1,2] shared", then "case 3: same_tag(0)" for every alone reason.
std::vector<std::string> plan_text(const Plan& plan) {
  std::vector<std::string> out;
  for (const PlannedSession& s : plan.sessions)
    out.push_back(fmt::format("{} {} {} [{}]{}{}", s.index, s.start_tag, s.start.display(), fmt::join(s.cases, ","),
                              s.shared ? " shared" : "", s.ai_off ? "" : " ai"));
  for (const auto& [index, reason] : plan.alone_reasons) out.push_back(fmt::format("case {}: {}", index, reason_text(reason)));
  return out;
}

std::vector<std::string> plan_of(const std::vector<Spec>& specs, GroupOptions options) {
  Grouped g = grouped(specs);
  return plan_text(group(std::move(g.expansion), g.lint, options));
}

// In order: the most cases a session may hold, whether the project default is to run alone,
// whether the command line isolates every case, and whether the runner can share sessions at all.
constexpr GroupOptions kSharing{32, false, false, true};

TEST(Group, RunnerWithoutSharingRunsEveryCaseAlone) {
  using model::SessionPolicy;
  // Only one reason is kept per case. A declared "alone" comes before the runner's lack of
  // support, and that in turn hides the enabled AI of case 3, which is still visible as the "ai"
  // suffix of its session.
  EXPECT_EQ(plan_of({{"SWE"}, {"DAN", {1444, 11, 11}, SessionPolicy::alone}, {"FRA", {1444, 11, 11}, SessionPolicy::auto_},
                     {"TUR", {1444, 11, 11}, std::nullopt, model::AiMode::on}},
                    GroupOptions{}),
            (std::vector<std::string>{"0 SWE 1444.11.11 [0]", "1 DAN 1444.11.11 [1]", "2 FRA 1444.11.11 [2]",
                                      "3 TUR 1444.11.11 [3] ai", "case 0: runner_unsupported", "case 1: user_declared",
                                      "case 2: runner_unsupported", "case 3: runner_unsupported"}));
  // With isolation, the project default and an unsupporting runner all in force, the command line
  // is the reason reported, though a declared "alone" still comes before it.
  EXPECT_EQ(plan_of({{"SWE"}, {"DAN", {1444, 11, 11}, SessionPolicy::alone}, {"FRA", {1444, 11, 11}, SessionPolicy::auto_}},
                    GroupOptions{32, true, true, false}),
            (std::vector<std::string>{"0 SWE 1444.11.11 [0]", "1 DAN 1444.11.11 [1]", "2 FRA 1444.11.11 [2]",
                                      "case 0: forced_by_cli", "case 1: user_declared", "case 2: forced_by_cli"}));
  // A declared auto is exempt from the project default, so case 1 falls through to the next
  // obstacle, the runner.
  EXPECT_EQ(plan_of({{"SWE"}, {"DAN", {1444, 11, 11}, SessionPolicy::auto_}}, GroupOptions{32, true, false, false}),
            (std::vector<std::string>{"0 SWE 1444.11.11 [0]", "1 DAN 1444.11.11 [1]", "case 0: project_default",
                                      "case 1: runner_unsupported"}));
}

TEST(Group, SharedSessions) {
  using model::SessionPolicy;
  // Builds an analysis with no unknown effect and no global state, so that the reached countries
  // are the only possible cause of a clash.
  const auto reaching = [](std::set<std::string> countries) {
    return lint::StaticAnalysis{std::nullopt, std::move(countries), false};
  };
  struct GroupRow {
    std::string name;
    std::vector<Spec> specs;
    GroupOptions options;
    std::vector<std::string> expected;
  };
  // Cases are placed in order, and a clash does not close a session: when DAN is turned away for
  // reaching FRA, the later TUR still joins, giving [0,1,3]. Shared sessions are numbered before
  // lone ones, so in the last row session 0 holds cases 1 and 2 and session 1 holds case 0. Where
  // two reasons apply, one is chosen: a repeated tag is same_tag although the countries overlap as
  // well, and POL reports its unknown effect rather than its global state.
  const std::vector<GroupRow> rows = {
      {"three countries share", {{"SWE"}, {"DAN"}, {"FRA"}}, kSharing, {"0 SWE 1444.11.11 [0,1,2] shared"}},
      {"same tag", {{"SWE"}, {"DAN"}, {"SWE"}}, kSharing,
       {"0 SWE 1444.11.11 [0,1] shared", "1 SWE 1444.11.11 [2]", "case 2: same_tag(0)"}},
      {"overlap names the member",
       {{"SWE"}, {"FRA"}, {"DAN", {1444, 11, 11}, std::nullopt, model::AiMode::off, false, reaching({"FRA"})}},
       kSharing, {"0 SWE 1444.11.11 [0,1] shared", "1 DAN 1444.11.11 [2]", "case 2: overlap(1)"}},
      {"a later group takes it",
       {{"SWE"}, {"FRA"}, {"DAN", {1444, 11, 11}, std::nullopt, model::AiMode::off, false, reaching({"FRA"})}, {"TUR"}},
       kSharing, {"0 SWE 1444.11.11 [0,1,3] shared", "1 DAN 1444.11.11 [2]", "case 2: overlap(1)"}},
      {"different dates", {{"SWE"}, {"DAN", {1500, 1, 1}}}, kSharing,
       {"0 SWE 1444.11.11 [0]", "1 DAN 1500.1.1 [1]", "case 0: only_candidate", "case 1: only_candidate"}},
      {"settings that keep a case alone",
       {{"SWE", {1444, 11, 11}, SessionPolicy::alone},
        {"DAN", {1444, 11, 11}, SessionPolicy::auto_, model::AiMode::on},
        {"FRA", {1444, 11, 11}, std::nullopt, model::AiMode::off, true},
        {"TUR", {1444, 11, 11}, std::nullopt, model::AiMode::off, false, std::nullopt},
        {"POL", {1444, 11, 11}, std::nullopt, model::AiMode::off, false, lint::StaticAnalysis{"fires x.1", {}, true}},
        {"HAB", {1444, 11, 11}, std::nullopt, model::AiMode::off, false, lint::StaticAnalysis{std::nullopt, {}, true}}},
       kSharing,
       {"0 SWE 1444.11.11 [0]", "1 DAN 1444.11.11 [1] ai", "2 FRA 1444.11.11 [2]", "3 TUR 1444.11.11 [3]",
        "4 POL 1444.11.11 [4]", "5 HAB 1444.11.11 [5]", "case 0: user_declared", "case 1: ai_enabled",
        "case 2: requires_player", "case 3: unknown_effect(no static analysis result)",
        "case 4: unknown_effect(fires x.1)", "case 5: global_state"}},
      {"isolate against session alone",
       {{"SWE"}, {"DAN", {1444, 11, 11}, SessionPolicy::auto_}, {"FRA", {1444, 11, 11}, SessionPolicy::alone}},
       GroupOptions{32, false, true, true},
       {"0 SWE 1444.11.11 [0]", "1 DAN 1444.11.11 [1]", "2 FRA 1444.11.11 [2]", "case 0: forced_by_cli",
        "case 1: forced_by_cli", "case 2: user_declared"}},
      {"project default alone spares declared auto",
       {{"SWE"}, {"DAN", {1444, 11, 11}, SessionPolicy::auto_}, {"FRA", {1444, 11, 11}, SessionPolicy::auto_}},
       GroupOptions{32, true, false, true},
       {"0 DAN 1444.11.11 [1,2] shared", "1 SWE 1444.11.11 [0]", "case 0: project_default"}},
  };
  for (const GroupRow& row : rows) EXPECT_EQ(plan_of(row.specs, row.options), row.expected) << row.name;
}

TEST(Group, SessionsHoldAtMostTheMaximum) {
  std::vector<Spec> specs;
  // Padding to two digits gives 33 distinct tags, A00 to A32, so that only the size limit can
  // split them.
  for (int i = 0; i < 33; ++i) specs.push_back(Spec{fmt::format("A{:02}", i)});
  const std::vector<std::string> text = plan_of(specs, kSharing);
  // Two session lines and one reason line. Case 32 clashes with nobody; it is left over once the
  // first session holds 32, and is therefore reported as only_candidate.
  ASSERT_EQ(text.size(), 3U);
  EXPECT_TRUE(text[0].starts_with("0 A00 1444.11.11 [0,1,2,")) << text[0];
  EXPECT_TRUE(text[0].ends_with(",30,31] shared")) << text[0];
  EXPECT_EQ(text[1], "1 A32 1444.11.11 [32]");
  EXPECT_EQ(text[2], "case 32: only_candidate");
}

TEST(Group, IsolatedRerun) {
  Grouped g = grouped({{"SWE"}, {"DAN"}, {"FRA"}, {"TUR"}, {"POL", {1500, 1, 1}, std::nullopt, model::AiMode::on}});
  const Plan plan = group(std::move(g.expansion), g.lint, kSharing);
  const std::vector<std::string> before = plan_text(plan);
  // Deliberately not in ascending order: the new sessions follow the request, so case 4 gets
  // session 0, while the reasons are still listed by case index.
  const std::vector<std::uint64_t> indexes = {4, 1};
  const Plan rerun = plan.isolated_rerun(indexes);
  EXPECT_EQ(plan_text(rerun), (std::vector<std::string>{"0 POL 1500.1.1 [4] ai", "1 DAN 1444.11.11 [1]",
                                                        "case 1: isolated_rerun", "case 4: isolated_rerun"}));
  // The rerun keeps all five cases although it plans only two, so a case index such as 4 remains a
  // valid position in the list.
  EXPECT_EQ(rerun.cases.size(), 5U);
  EXPECT_TRUE(rerun.not_run.empty());
  // Compared with the text taken before the rerun, to show that deriving the new plan left the
  // sessions and reasons of the first one untouched.
  EXPECT_EQ(plan_text(plan), before);
}

}  // namespace
}  // namespace kelm_test::plan
