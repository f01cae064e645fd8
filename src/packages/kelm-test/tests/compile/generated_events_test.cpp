/*
 * Compiles small plans and compares the generated events with stored text, and the checks and
 * windows with short written-out lines. Each row's steps become a chain of numbered events in
 * which advances move the date, so the rows show where a chain splits and which date each check
 * gets. The generated scripts are also parsed again, because text that matches a stored copy could
 * still be bad script. The remaining tests cover the start effects and two errors.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "kelm_test/compile/compile.h"
#include "compile_testing.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_test::compile::testing {
namespace {

// Reads the stored text for a row, so renaming a row means renaming its file in the fixtures'
// compile directory.
std::string expected_events(const std::string& name) {
  return kelm::testing::slurp(kelm::testing::fixtures_dir() / "compile" / (name + ".txt"));
}

std::string events_file(const Bundle& bundle) {
  return bundle.files.at(fmt::format("test_mod/events/{}.txt", bundle.namespace_));
}

// "c0 expect.3.0 1444.11.18 line 11" for each check, then "window c0 1444.11.11-1444.11.18".
std::vector<std::string> checks_and_windows(const Bundle& bundle) {
  std::vector<std::string> out;
  for (const BundleMarker& m : bundle.checks)
    out.push_back(fmt::format("c{} {} {} line {}", m.case_, m.kind.label(), m.date.display(), m.span.start.line));
  for (const CaseWindow& w : bundle.windows)
    out.push_back(fmt::format("window c{} {}-{}", w.case_, w.begin.display(), w.end.display()));
  return out;
}

// The checks field lists the check lines first and the windows after them, in the order
// checks_and_windows writes them.
struct GeneratedRow {
  std::string name;  // of the expected events file
  std::vector<CaseSpec> cases;
  std::vector<std::string> checks;
};

void PrintTo(const GeneratedRow& row, std::ostream* os) { *os << row.name; }

class GeneratedEvents : public ::testing::TestWithParam<GeneratedRow> {};

TEST_P(GeneratedEvents, MatchWrittenOutFileChecksAndWindows) {
  const GeneratedRow& row = GetParam();
  const plan::Plan plan = one_session(row.cases);
  const auto bundle = compile(plan, 0, context());
  ASSERT_TRUE(bundle.has_value()) << bundle.error().display();
  EXPECT_EQ(events_file(*bundle), expected_events(row.name));
  EXPECT_EQ(checks_and_windows(*bundle), row.checks);
  // Every generated script file reads back without a problem (the command file is console
  // input, not script).
  for (const auto& [path, text] : bundle->files) {
    if (path == "commands.txt") continue;
    // The second part of the result holds the problems found. Each text is parsed under the same
    // made-up name, so the failure message adds the real path.
    const auto parsed = kelm::game::eu4::script::parser::parse_clausewitz_content("generated.txt", text);
    EXPECT_TRUE(parsed.second.empty()) << path;
  }
}

// In a label the first number is the step's index and the second the clause's. In the first row
// the steps are effect, two advances and expect, so the clauses are expect.3.0 and expect.3.1,
// dated 3 + 4 = 7 days after 1444.11.11. Fixture checks keep the start date, and scope checks cite
// the case's origin, which is its index plus one. A window closes on the date its case ends, so a
// case without advances begins and ends on the same day.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratedEvents,
    ::testing::Values(
        // One chain of seven days: the expect checks and END run in the second event.
        GeneratedRow{"advances_add_up",
                     {CaseSpec{.steps = {effect("add_prestige = 5", 10), advance(3), advance(4),
                                         expect({clause("prestige = 5", 11), clause("NOT = { stability = 3 }", 12)}, 11)},
                               .fixtures = {fixture("rich", clause("add_treasury = 100", 51),
                                                    {clause("treasury = 100", 52)})}}},
                     {"c0 scope 1444.11.11 line 1", "c0 fixture.rich.0 1444.11.11 line 52",
                      "c0 expect.3.0 1444.11.18 line 11", "c0 expect.3.1 1444.11.18 line 12",
                      "window c0 1444.11.11-1444.11.18"}},
        // The fired event runs first; END follows in a chained event without days.
        GeneratedRow{"fire_last",
                     {CaseSpec{.steps = {fire("flavor.1", 10)}}},
                     {"c0 scope 1444.11.11 line 1", "c0 invoked.0 1444.11.11 line 10", "window c0 1444.11.11-1444.11.11"}},
        GeneratedRow{"fire_then_advance",
                     {CaseSpec{.steps = {fire("flavor.1", 10), advance(5), expect({clause("prestige = 1", 11)}, 11)}}},
                     {"c0 scope 1444.11.11 line 1", "c0 invoked.0 1444.11.11 line 10", "c0 expect.2.0 1444.11.16 line 11",
                      "window c0 1444.11.11-1444.11.16"}},
        GeneratedRow{"advance_then_expect",
                     {CaseSpec{.steps = {advance(1), expect({clause("prestige = 1", 11)}, 11)}}},
                     {"c0 scope 1444.11.11 line 1", "c0 expect.1.0 1444.11.12 line 11", "window c0 1444.11.11-1444.11.12"}},
        // The second case's first event takes the number after the first case's last one.
        GeneratedRow{"two_cases",
                     {CaseSpec{.steps = {advance(2)}}, CaseSpec{.steps = {effect("add_stability = 1", 20)}, .tag = "FRA"}},
                     {"c0 scope 1444.11.11 line 1", "c1 scope 1444.11.11 line 2", "window c0 1444.11.11-1444.11.13",
                      "window c1 1444.11.11-1444.11.11"}}),
    [](const auto& info) { return info.param.name; });

TEST(GeneratedEvents, StartEffectsQueueEachCaseFirstEvent) {
  const auto bundle =
      compile(one_session({CaseSpec{.steps = {advance(2)}}, CaseSpec{.steps = {}, .tag = "FRA"}}), 0, context());
  ASSERT_TRUE(bundle.has_value()) << bundle.error().display();
  const std::string& ns = bundle->namespace_;
  // The first case needs two events, one before its two-day advance and one after, so the second
  // case starts at number 3. Each event is queued under its own case's tag, in session order. The
  // doubled braces are fmt's way of writing a single one.
  EXPECT_EQ(bundle->files.at(ns + "_start.txt"),
            fmt::format("SWE = {{\n\tcountry_event = {{\n\t\tid = {0}.1\n\t}}\n}}\n"
                        "FRA = {{\n\tcountry_event = {{\n\t\tid = {0}.3\n\t}}\n}}\n",
                        ns));
}

TEST(GeneratedEvents, DateBeyondYear9999FailsWithoutSpan) {
  // The total must not wrap at 32 bits: 20 + 4294967295 would become 19, and 9999.12.20 would pass
  // as a valid date. The error concerns the summed date and carries no span.
  const auto bundle = compile(one_session({CaseSpec{.steps = {advance(20), advance(UINT32_MAX)},
                                                    .date = GameDate{9999, 12, 1}}}),
                              0, context());
  ASSERT_FALSE(bundle.has_value());
  EXPECT_EQ(bundle.error(), (CompileError{"date would exceed year 9999", std::nullopt}));
}

TEST(GeneratedEvents, FragmentErrorEndsCompilationAtItsSpan) {
  const auto bundle = compile(one_session({CaseSpec{.steps = {effect("log = \"KELM_TEST_V2 x\"", 7)}}}), 0, context());
  ASSERT_FALSE(bundle.has_value());
  EXPECT_EQ(bundle.error().display(), "events/a.txt:7:3: script uses reserved test protocol markers");
}

}  // namespace
}  // namespace kelm_test::compile::testing
