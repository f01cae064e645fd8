/*
 * Turns short case descriptions into a plan that compile accepts. The step helpers attach made-up
 * source spans, cases_of numbers the cases, and one_session wraps them in a single session. The
 * line numbers a test passes in come back in check markers and error messages, so distinct lines
 * show which step or clause a result came from. Ids, names and paths are dereferenced right after
 * parsing, so they must be valid.
 */
#pragma once
// Small plans for the compiler's tests: cases built from steps and fixtures, one session or
// several, and a context with a fixed run id.

#include <cstdint>
#include <string>
#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm_test/plan/group.h"

namespace kelm_test::compile::testing {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;
using kelm_annotation::value::GameDate;
using kelm_annotation::value::NativeBlock;

// The default start date of a case, and the one date the runner in the capabilities test offers.
inline constexpr GameDate kStart{1444, 11, 11};

inline SourceSpan span_at(std::uint64_t line) {
  return SourceSpan{*RelPath::make("events/a.txt"), {line * 100, line, 3}, {line * 100 + 10, line, 13}};
}

inline NativeBlock clause(std::string text, std::uint64_t line) { return NativeBlock{std::move(text), span_at(line)}; }

inline model::Step effect(std::string script, std::uint64_t line) {
  return model::Step{model::Step::Effect{std::move(script)}, span_at(line)};
}
inline model::Step advance(std::uint32_t days) { return model::Step{model::Step::Advance{days}, span_at(90)}; }
inline model::Step fire(std::string id, std::uint64_t line) {
  return model::Step{model::Step::Fire{*kelm_annotation::value::EventId::parse(id)}, span_at(line)};
}
// The step and its clauses carry separate spans. A check cites its clause's line, so give clauses
// different lines to tell them apart.
inline model::Step expect(std::vector<NativeBlock> clauses, std::uint64_t line) {
  return model::Step{model::Step::Expect{std::move(clauses)}, span_at(line)};
}

// An empty list of checks becomes nullopt, not an empty vector, so the fixture counts as having
// none.
inline collect::Fixture fixture(std::string name, std::optional<NativeBlock> effect, std::vector<NativeBlock> checks) {
  return collect::Fixture{*model::FixtureName::make(name), span_at(50), {}, std::move(effect),
                          checks.empty() ? std::nullopt : std::optional(std::move(checks))};
}

struct CaseSpec {
  std::vector<model::Step> steps;
  std::vector<collect::Fixture> fixtures = {};
  std::string tag = "SWE";
  GameDate date = kStart;
};

// The cases numbered in order, with distinct content ids.
inline std::vector<plan::ExpandedCase> cases_of(const std::vector<CaseSpec>& specs) {
  std::vector<plan::ExpandedCase> out;
  for (const CaseSpec& spec : specs) {
    const std::uint64_t index = out.size();
    model::TestCase c{.node = model::NodeId{"mod", *RelPath::make("events/a.txt"), std::nullopt,
                                            model::CaseName::index(static_cast<std::uint32_t>(index)), {}},
                      .content_id = std::string(64, static_cast<char>('a' + index)),
                      .origin = span_at(index + 1),
                      .start = model::StartPoint{spec.date, spec.tag},
                      .steps = spec.steps};
    out.push_back(plan::ExpandedCase{std::move(c), spec.fixtures, index});
  }
  return out;
}

// One session holding every case, in order.
inline plan::Plan one_session(const std::vector<CaseSpec>& specs) {
  plan::Plan plan;
  plan.cases = cases_of(specs);
  // Tag and date come from the first case, or from SWE and kStart when there is none. Later cases
  // may use another tag, but compile rejects a different date.
  plan::PlannedSession session{.start_tag = specs.empty() ? "SWE" : specs.front().tag, .cases = {}, .index = 0,
                               .start = specs.empty() ? kStart : specs.front().date, .ai_off = true,
                               .shared = specs.size() > 1};
  for (const plan::ExpandedCase& c : plan.cases) session.cases.push_back(c.index);
  plan.sessions.push_back(session);
  return plan;
}

inline CompileContext context(std::string run = "run1", std::string mod = "My Mod") {
  return CompileContext{*model::RunId::parse(run), std::move(mod)};
}

}  // namespace kelm_test::compile::testing
