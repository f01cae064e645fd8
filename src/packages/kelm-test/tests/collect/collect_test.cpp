/*
 * Runs collect over sources held in memory and checks what happens across files: which sources are
 * refused, which folder decides how a file is read, and how repeats between files are dropped. A
 * source is checked for its mod name, its extension and its syntax before cases, fixtures and
 * events are taken from it. Refusing one source does not stop the others. Results are compared as
 * one-line summaries, in order, so the order of cases and diagnostics is part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect_testing.h"

namespace kelm_test::collect {
namespace {

using testing::case_summaries;
using testing::diagnostic_summaries;
using testing::source;

// One annotation without a name above one event. The case gets #0 in place of a name, and its fire
// step comes from the id of the event, which gives a.1::#0 and [fire a.1].
constexpr const char* kAnnotated =
    "#test(tag = SWE, time = 1444.11.11)\ncountry_event = { id = a.1 hidden = yes is_triggered_only = yes }\n";

// Reduces the helper files to their paths and keeps the order in which collect lists them.
std::vector<std::string> helper_paths(const Collection& collection) {
  std::vector<std::string> out;
  for (const HelperFile& file : collection.helper_files) out.push_back(file.path.str());
  return out;
}

TEST(Collect, RefusesSourcesThatAreNotTxtScripts) {
  // The extension is compared with its case, so .TXT is refused, and a path that is just "txt" has
  // no extension at all. The dash in the summaries means that these diagnostics have no span, as
  // they concern the file and not a place in it.
  const std::vector<TestSource> sources = {source("events/a.TXT", kAnnotated), source("tests/README.md", "# hello"),
                                           source("txt", kAnnotated)};
  const Collection collection = collect(sources);
  EXPECT_TRUE(collection.cases.empty());
  EXPECT_EQ(diagnostic_summaries(collection),
            (std::vector<std::string>{"annotation error - events/a.TXT: test sources must be EU4 .txt scripts",
                                      "annotation error - tests/README.md: test sources must be EU4 .txt scripts",
                                      "annotation error - txt: test sources must be EU4 .txt scripts"}));
}

TEST(Collect, BadModNameGivesOneDiagnosticPerSource) {
  // The second source has a bad mod name and a wrong extension, yet gives only the mod diagnostic:
  // the name is checked first and ends the work on that source.
  const std::vector<TestSource> sources = {source("events/a.txt", kAnnotated, "a::b"),
                                           source("events/b.md", kAnnotated, "a::b"),
                                           source("events/c.txt", kAnnotated, "fine")};
  const Collection collection = collect(sources);
  const std::string refused =
      "invalid_mod error - invalid mod name \"a::b\"; it must be nonempty without \"::\" or control characters";
  EXPECT_EQ(diagnostic_summaries(collection), (std::vector<std::string>{refused, refused}));
  ASSERT_EQ(collection.cases.size(), 1U);
  EXPECT_EQ(collection.cases[0].node.display(), "fine::events/c.txt::a.1::#0");
}

TEST(Collect, UnparsableSourceGivesOnlyItsParseDiagnostics) {
  // Both broken files begin with something complete, an annotated event in one and a fixture in
  // the other. Neither may be kept, since a file that does not parse as a whole gives nothing but
  // its parse diagnostics.
  const std::vector<TestSource> sources = {
      source("events/broken.txt", std::string(kAnnotated) + "country_event = { id = a.2\n"),
      source("tests/broken.txt", "fixture = { name = f check = { a = b } }\ntest = {"),
      source("events/fine.txt", kAnnotated),
  };
  const Collection collection = collect(sources);
  EXPECT_EQ(case_summaries(collection), (std::vector<std::string>{"events/fine.txt::a.1::#0 SWE 1444.11.11 [fire a.1]"}));
  EXPECT_TRUE(collection.fixtures.empty());
  ASSERT_EQ(collection.events.size(), 1U);  // the fine file's only
  // A lower bound, because the parser may report more than one problem for a file.
  ASSERT_GE(collection.diagnostics.size(), 2U);
  std::vector<std::string> paths;
  for (const auto& d : collection.diagnostics) {
    EXPECT_EQ(d.code, diagnostic::DiagnosticCode::parse) << d.message;
    EXPECT_FALSE(d.bypassable);
    ASSERT_TRUE(d.span.has_value());
    // Runs of the same path become one entry. The comparison below therefore accepts several
    // problems per file, but still needs them grouped by file and in source order.
    if (paths.empty() || paths.back() != d.span->path.str()) paths.push_back(d.span->path.str());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"events/broken.txt", "tests/broken.txt"}));
}

TEST(Collect, RoutesByTestsDirectoryAndHelperFolder) {
  const std::string event = "country_event = { id = h.1 }\n";
  const std::string test_block = "test = { name = t tag = SWE time = 1444.11.11 fire = h.1 }\n";
  // tests/events.txt looks like the helper folder but is a file beside it, so its test block is
  // read. Files below tests/events/ are helpers at any depth, as sub/x.txt shows.
  const std::vector<TestSource> sources = {
      source("tests/events/helpers.txt", "# no events\n"),
      source("tests/events.txt", test_block),
      source("tests/events/sub/x.txt", event),
      source("tests/other/y.txt", test_block),
      source("events/tests/z.txt", event),  // not in the tests directory
      source("tests/events/t.txt", test_block),  // a helper file: its blocks are not read
  };
  const Collection collection = collect(sources);
  // h.1 is defined both in a helper and in an ordinary event file, and that alone is not reported.
  EXPECT_TRUE(collection.diagnostics.empty());
  EXPECT_EQ(helper_paths(collection),
            (std::vector<std::string>{"tests/events/helpers.txt", "tests/events/sub/x.txt", "tests/events/t.txt"}));
  // A helper file is kept with its full text even when it holds no event.
  EXPECT_EQ(collection.helper_files[0].text, "# no events\n");
  EXPECT_EQ(case_summaries(collection),
            (std::vector<std::string>{"tests/events.txt::t SWE 1444.11.11 [fire h.1]",
                                      "tests/other/y.txt::t SWE 1444.11.11 [fire h.1]"}));
  std::vector<std::string> events;
  for (const EventDefinition& e : collection.events)
    events.push_back(fmt::format("{} {}{}", e.span.path.str(), e.id.display(), e.helper ? " helper" : ""));
  EXPECT_EQ(events, (std::vector<std::string>{"tests/events/sub/x.txt h.1 helper", "events/tests/z.txt h.1"}));
}

TEST(Collect, DropsRepeatedCasesAndFixturesAfterAllSources) {
  // The annotation named y lacks a tag, which gives an ordinary error in the middle of the repeats
  // and shows where each kind lands in the list. The two fixtures named ready differ in content,
  // one with an effect and one with a check, so the test can tell which was kept.
  const std::vector<TestSource> sources = {
      source("events/a.txt", "#test(name = x, tag = SWE, time = 1444.11.11)\n"
                             "#test(name = x, tag = DAN, time = 1444.11.11)\n"
                             "#test(name = y)\n"
                             "country_event = { id = a.1 hidden = yes is_triggered_only = yes }\n"),
      source("tests/one.txt", "fixture = { name = ready effect = { a = b } }\n"
                              "test = { name = t tag = SWE time = 1444.11.11 fire = a.1 }\n"
                              "test = { name = t tag = DAN time = 1444.11.11 fire = a.1 }\n"),
      source("tests/two.txt", "fixture = { name = ready check = { c = d } }\n"
                              "test = { name = t tag = SWE time = 1444.11.11 fire = a.1 }\n"),
  };
  const Collection collection = collect(sources);
  // The first of each pair stays, so the DAN cases are gone. The path is part of a case's
  // identity: t in tests/two.txt is no repeat of t in tests/one.txt.
  EXPECT_EQ(case_summaries(collection),
            (std::vector<std::string>{"events/a.txt::a.1::x SWE 1444.11.11 [fire a.1]",
                                      "tests/one.txt::t SWE 1444.11.11 [fire a.1]",
                                      "tests/two.txt::t SWE 1444.11.11 [fire a.1]"}));
  ASSERT_EQ(collection.fixtures.size(), 1U);
  EXPECT_TRUE(collection.fixtures[0].effect.has_value());  // the earlier source's
  EXPECT_EQ(diagnostic_summaries(collection),
            (std::vector<std::string>{
                "annotation error 3:1 missing required test parameter tag",
                "duplicate_case error 2:1 duplicate test mod::events/a.txt::a.1::x; give each case a distinct name",
                "duplicate_case error 3:1 duplicate test mod::tests/one.txt::t; give each case a distinct name",
                "duplicate_fixture error 1:1 duplicate fixture ready",
            }));
  // The summaries leave out the path, so this confirms that the later file is the one blamed.
  EXPECT_EQ(collection.diagnostics[3].span->path.str(), "tests/two.txt");
}

TEST(Collect, NothingToCollect) {
  // No sources is a valid input and gives an empty result without a diagnostic.
  const Collection collection = collect(std::vector<TestSource>{});
  EXPECT_TRUE(collection.cases.empty() && collection.fixtures.empty() && collection.events.empty() &&
              collection.helper_files.empty() && collection.diagnostics.empty());
}

}  // namespace
}  // namespace kelm_test::collect
