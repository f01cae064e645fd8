/*
 * Builds test cases, results, not-run entries and whole reports from a few arguments, filling the
 * rest with fixed values so that expected documents stay stable. The pieces nest: node() makes the
 * id that test_case(), not_run() and result() take, and report() gathers the results and not-run
 * entries. They share origin() and, where a start is needed, kStart with SWE, so changing one of
 * these affects every document built from them. document() reads the expected text to compare
 * with.
 */
#pragma once
// Small records for the tests of the test command's documents: one mod, one events file, a span
// every case shares, and cases, results and plans put together from them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm_test/model/case_result.h"
#include "kelm_test/model/test_case.h"
#include "kelm_test/plan/group.h"
#include "kelm_test/report/report.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_cli::cli::handler::testing::fixture {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;
using kelm_annotation::value::GameDate;
using kelm_test::model::CaseName;
using kelm_test::model::NodeId;
using kelm_test::model::StartPoint;

inline constexpr GameDate kStart{1444, 11, 11};

// RelPath::make can fail, and its result is dereferenced unchecked, which holds only because the
// literal is a valid relative path. The same path is used in node(), so ids and spans agree.
inline SourceSpan origin() { return SourceSpan{*RelPath::make("events/a.txt"), {10, 2, 1}, {40, 4, 2}}; }

inline NodeId node(std::optional<std::string> target, CaseName name,
                   std::vector<std::pair<std::string, std::string>> params = {}) {
  return NodeId{"My Mod", *RelPath::make("events/a.txt"), std::move(target), std::move(name), std::move(params)};
}

// Every case gets the content id "c", unlike result(), which derives it from the index. A test
// that needs distinct content ids has to set them itself.
inline kelm_test::model::TestCase test_case(NodeId id, StartPoint start = {kStart, "SWE"}) {
  return kelm_test::model::TestCase{.node = std::move(id), .content_id = "c", .origin = origin(), .start = start};
}

// The condition and the step around it carry the same span, so a test cannot tell from the
// position which of the two was reported.
inline kelm_test::model::Step expect_step() {
  return kelm_test::model::Step{
      kelm_test::model::Step::Expect{{kelm_annotation::value::NativeBlock{"prestige = 1", origin()}}}, origin()};
}

inline kelm_test::plan::NotRun not_run(NodeId id, kelm_test::plan::NotRunReason reason) {
  return kelm_test::plan::NotRun{std::move(id), origin(), std::move(reason)};
}

inline kelm_test::model::CaseResult result(std::uint64_t index, NodeId id, kelm_test::model::CaseStatus status,
                                           std::uint64_t wall_ms = 1549) {
  // The index also feeds the content id, so index 2 gives "c2" and results stay distinguishable.
  // Designated initializers must follow the order in which CaseResult declares its members.
  return kelm_test::model::CaseResult{.index = index,
                                      .node = std::move(id),
                                      .content_id = "c" + std::to_string(index),
                                      .origin = origin(),
                                      .start = {kStart, "SWE"},
                                      .status = status,
                                      .session = "KELM run1 0",
                                      .timing = {.wall_ms = wall_ms}};
}

inline kelm_test::report::Report report(std::vector<kelm_test::model::CaseResult> results,
                                        std::vector<kelm_test::plan::NotRun> not_run = {}) {
  // The run id matches the "run1" inside the session name set by result(), so the two need
  // changing together.
  return kelm_test::report::Report{*kelm_test::model::RunId::parse("run1"), std::move(results), std::move(not_run),
                                   {std::nullopt, {}, {"My Mod"}, "built-in /games/eu4"}};
}

inline std::string document(const std::string& name) {
  return kelm::testing::slurp(kelm::testing::fixtures_dir() / "test-documents" / name);
}

}  // namespace kelm_cli::cli::handler::testing::fixture
