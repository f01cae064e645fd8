/*
 * Checks how a collection of cases becomes an expansion: the selector, the skip and ignore marks
 * and the ignored mode decide which cases run. Accepted cases get consecutive indexes and a
 * resolved fixture list, while the others are kept in not_run with a reason. If the budget is
 * exceeded or a fixture cannot be resolved, expand returns diagnostics instead of an expansion.
 * Builders make cases and fixtures that share one path, and two helpers flatten results to strings
 * so that whole lists, order included, are compared at once.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "kelm_test/plan/expand.h"

namespace kelm_test::plan {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;

// The path is the same for every span, so the line number is what tells declarations apart when
// messages() prints where a diagnostic points.
SourceSpan span_at(std::uint64_t line) { return SourceSpan{*RelPath::make("tests/t.txt"), {0, line, 1}, {0, line, 2}}; }

model::TestCase make_case(std::string name, std::uint64_t line = 1) {
  return model::TestCase{
      .node = model::NodeId{"mod", *RelPath::make("tests/t.txt"), std::nullopt, model::CaseName::named(std::move(name)), {}},
      .content_id = {},
      .origin = span_at(line),
      .start = {}};
}

// Dereferenced without a check, so each text must be a valid identifier, even where the test wants
// a fixture that does not exist.
std::vector<model::FixtureName> names(std::vector<std::string> texts) { return *model::make_fixture_names(texts); }

collect::Fixture fixture(std::string name, std::vector<std::string> uses, std::uint64_t line) {
  return collect::Fixture{*model::FixtureName::make(name), span_at(line), names(std::move(uses)), std::nullopt, std::nullopt};
}

// "name -> index", "name not run: reason(message)", in that order.
std::vector<std::string> outcome(const Expansion& expansion) {
  std::vector<std::string> out;
  for (const ExpandedCase& c : expansion.cases) {
    std::vector<std::string> fixtures;
    for (const auto& f : c.fixtures) fixtures.push_back(f.name.display());
    out.push_back(fmt::format("{} -> {} [{}]", c.case_.node.name.text(), c.index, fmt::join(fixtures, ",")));
  }
  for (const NotRun& n : expansion.not_run) {
    // Indexed by the numeric value of the reason kind, so the strings must stay in the order of
    // its enumerators. A reason without a message prints empty parentheses, as in "skipped()".
    static constexpr const char* kReasons[] = {"deselected", "skipped", "ignored"};
    out.push_back(fmt::format("{} not run: {}({})", n.node.name.text(), kReasons[static_cast<int>(n.reason.kind)],
                              n.reason.message.value_or("")));
  }
  return out;
}

// Prints the code, the start line and the message. A dash replaces the line when the diagnostic
// has no span, as with the budget error, which concerns the selection as a whole.
std::vector<std::string> messages(const std::vector<diagnostic::Diagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const auto& d : diagnostics)
    out.push_back(fmt::format("{} {} {}", diagnostic::code_name(d.code), d.span ? std::to_string(d.span->start.line) : "-",
                              d.message));
  return out;
}

TEST(Expand, BudgetCountsOnlyAcceptedCases) {
  collect::Collection collection;
  for (int i = 0; i < 200; ++i) collection.cases.push_back(make_case(fmt::format("c{}", i)));
  model::TestCase skipped = make_case("skipped");
  skipped.skip = model::ReasonMark{};
  model::TestCase ignored = make_case("ignored");
  ignored.ignore = model::ReasonMark{};
  collection.cases.push_back(skipped);
  collection.cases.push_back(ignored);
  collection.cases.push_back(make_case("other"));
  select::Selector selector;
  // Drops the case named "other", so the three extra cases cover three ways of not running:
  // skipped, ignored and deselected. None of them uses up the budget, and the 200 remaining cases
  // fill it exactly.
  selector.keyword = *select::Expr::parse("not other");
  const ExpandOptions options{selector, 200, IgnoredMode::exclude};
  const auto expanded = expand(collection, options);
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(expanded->cases.size(), 200U);
  EXPECT_EQ(expanded->not_run.size(), 3U);

  // This one passes the selector and is the 201st accepted case. The whole expansion is then
  // refused rather than cut to the first 200.
  collection.cases.push_back(make_case("one too many"));
  const auto refused = expand(collection, options);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(messages(refused.error()),
            (std::vector<std::string>{
                "too_many_cases - 201 cases selected, more than the budget of 200; narrow the selection or raise the "
                "budget"}));
}

TEST(Expand, SkipAndIgnoreAcrossTheModes) {
  collect::Collection collection;
  model::TestCase both = make_case("both");
  both.skip = model::ReasonMark{"broken"};
  both.ignore = model::ReasonMark{"slow"};
  model::TestCase skip = make_case("skip");
  skip.skip = model::ReasonMark{};
  model::TestCase ignore = make_case("ignore");
  ignore.ignore = model::ReasonMark{"slow"};
  collection.cases = {both, skip, ignore, make_case("plain")};

  // Runs the same four cases under each mode with an empty selector, so differences in the outcome
  // come from the mode alone. Dereferencing the result assumes that expand succeeds.
  const auto run = [&](IgnoredMode mode) { return outcome(*expand(collection, ExpandOptions{{}, 200, mode})); };
  // A case with both marks is reported as skipped, not ignored, so the skip mark takes precedence
  // here.
  EXPECT_EQ(run(IgnoredMode::exclude), (std::vector<std::string>{"plain -> 0 []", "both not run: skipped(broken)",
                                                                 "skip not run: skipped()", "ignore not run: ignored(slow)"}));
  // Including ignored cases lifts the ignore mark only: "ignore" now runs as index 0 and moves
  // "plain" to 1, while "both" is still held back by its skip mark.
  EXPECT_EQ(run(IgnoredMode::include), (std::vector<std::string>{"ignore -> 0 []", "plain -> 1 []",
                                                                 "both not run: skipped(broken)", "skip not run: skipped()"}));
  // Cases without an ignore mark are deselected before their skip mark is considered, so "skip"
  // changes from skipped to deselected. "both" has the ignore mark, gets past that step and is
  // then stopped as skipped.
  EXPECT_EQ(run(IgnoredMode::only), (std::vector<std::string>{"ignore -> 0 []", "both not run: skipped(broken)",
                                                              "skip not run: deselected()", "plain not run: deselected()"}));
}

TEST(Expand, IndexesAreDense) {
  collect::Collection collection;
  for (const char* name : {"a", "b", "c", "d", "e"}) collection.cases.push_back(make_case(name));
  select::Selector selector;
  selector.keyword = *select::Expr::parse("not b");
  // Indexes are given out after selection: b takes none, so c gets 1 instead of its position 2 in
  // the collection.
  EXPECT_EQ(outcome(*expand(collection, ExpandOptions{selector, 200, IgnoredMode::exclude})),
            (std::vector<std::string>{"a -> 0 []", "c -> 1 []", "d -> 2 []", "e -> 3 []", "b not run: deselected()"}));
}

TEST(Expand, FixturesInDependencyOrder) {
  collect::Collection collection;
  // Declared in the reverse of the order they must run: a needs b and b needs c, so resolving a
  // yields c, b, a.
  collection.fixtures = {fixture("a", {"b"}, 1), fixture("b", {"c"}, 2), fixture("c", {}, 3)};
  model::TestCase uses_a = make_case("uses_a");
  uses_a.uses = names({"a"});
  model::TestCase uses_a_c = make_case("uses_a_c");
  uses_a_c.uses = names({"a", "c"});
  // Asking for c directly as well neither repeats it nor changes the result. Here c is placed
  // first, and a then adds only b and itself; in uses_a_c, c is already present when its turn
  // comes.
  model::TestCase uses_c_a = make_case("uses_c_a");
  uses_c_a.uses = names({"c", "a"});
  collection.cases = {uses_a, uses_a_c, uses_c_a};
  EXPECT_EQ(outcome(*expand(collection, ExpandOptions{})),
            (std::vector<std::string>{"uses_a -> 0 [c,b,a]", "uses_a_c -> 1 [c,b,a]", "uses_c_a -> 2 [c,b,a]"}));
}

TEST(Expand, FixtureProblemsAreAllReportedBeforeFailing) {
  collect::Collection collection;
  // Covers a fixture that uses itself, a two-fixture cycle between x and y, an entry p that leads
  // into that cycle without being part of it, and a fixture whose dependency does not exist. Only
  // "fine" resolves.
  collection.fixtures = {fixture("a", {"a"}, 1),       fixture("p", {"x"}, 2), fixture("x", {"y"}, 3),
                         fixture("y", {"x"}, 4),       fixture("broken", {"missing"}, 5),
                         fixture("fine", {}, 6)};
  model::TestCase unknown = make_case("unknown", 10);
  unknown.uses = names({"fine", "nowhere"});
  model::TestCase via_broken = make_case("via_broken", 11);
  via_broken.uses = names({"broken"});
  model::TestCase cycle = make_case("cycle", 12);
  cycle.uses = names({"p"});
  model::TestCase deselected = make_case("deselected", 13);
  deselected.uses = names({"nowhere"});
  collection.cases = {unknown, via_broken, cycle, make_case("good", 14), deselected};
  select::Selector selector;
  selector.keyword = *select::Expr::parse("not deselected");
  const auto refused = expand(collection, ExpandOptions{selector, 200, IgnoredMode::exclude});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(messages(refused.error()), (std::vector<std::string>{
                                           "fixture_cycle 1 fixture dependency cycle: a -> a",
                                           "fixture_cycle 4 fixture dependency cycle: p -> x -> y -> x",
                                           "fixture_cycle 4 fixture dependency cycle: x -> y -> x",
                                           "fixture_cycle 3 fixture dependency cycle: y -> x -> y",
                                           "unknown_fixture 5 unknown fixture missing",
                                           "unknown_fixture 10 unknown fixture nowhere",
                                           "unknown_fixture 5 unknown fixture missing",
                                           "fixture_cycle 4 fixture dependency cycle: p -> x -> y -> x",
                                       }));
}

TEST(Expand, CarriesEventsAndHelperFiles) {
  collect::Collection collection;
  collection.helper_files.push_back(collect::HelperFile{*RelPath::make("tests/events/h.txt"), "x = 1"});
  // With no cases at all the expansion still succeeds, and the helper files are passed on
  // unchanged rather than dropped for lack of a case.
  const auto expanded = expand(collection, ExpandOptions{});
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(expanded->helper_files, collection.helper_files);
  EXPECT_TRUE(expanded->cases.empty() && expanded->not_run.empty());
}

}  // namespace
}  // namespace kelm_test::plan
