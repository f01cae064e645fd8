/*
 * Decides which collected cases run and resolves the fixtures each one needs. expand() first
 * checks each fixture on its own, then sends every case through the selection rules and, if it is
 * accepted, through the same depth-first resolver. Problems gather in one list, and a single entry
 * there is enough to withhold the whole expansion.
 */
#include "kelm_test/plan/expand.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace kelm_test::plan {
namespace {

using diagnostic::DiagnosticCode;
using kelm_annotation::source::SourceSpan;

diagnostic::Diagnostic expansion_error(DiagnosticCode code, std::optional<SourceSpan> span, std::string message) {
  return diagnostic::Diagnostic{code, diagnostic::DiagnosticSeverity::error, std::move(span), std::move(message), false};
}

// One depth-first walk: a fixture joins the order after everything it uses.
class FixtureResolver {
 public:
  // Only a reference to the map is kept, so it must outlive the resolver.
  FixtureResolver(const FixtureMap& fixtures, std::vector<std::string> stack)
      : fixtures_(fixtures), stack_(std::move(stack)) {}

  std::expected<void, diagnostic::Diagnostic> visit_fixture(const std::string& name, const SourceSpan& span) {
    // A finished fixture returns early, which keeps it to one entry when two others share it. With
    // a using b and c, and both using d, the order is d, b, c, a.
    if (std::ranges::any_of(order_, [&](const collect::Fixture& f) { return f.name.display() == name; })) return {};
    // Names on the stack are still being resolved, so meeting one again closes a loop. With a and
    // b open, a second visit to a reports "a -> b -> a".
    if (std::ranges::find(stack_, name) != stack_.end())
      return std::unexpected(expansion_error(DiagnosticCode::fixture_cycle, span,
                                             fmt::format("fixture dependency cycle: {} -> {}",
                                                         fmt::join(stack_, " -> "), name)));
    const auto found = fixtures_.find(name);
    if (found == fixtures_.end())
      return std::unexpected(expansion_error(DiagnosticCode::unknown_fixture, span, fmt::format("unknown fixture {}", name)));
    const collect::Fixture& fixture = *found->second;
    stack_.push_back(name);
    // Nested problems are blamed on the fixture that names the dependency, not on the original
    // caller. An early return leaves the stack unpopped, which is harmless because
    // resolve_fixtures then drops the resolver.
    for (const model::FixtureName& used : fixture.uses)
      if (auto visited = visit_fixture(used.display(), fixture.span); !visited) return visited;
    stack_.pop_back();
    order_.push_back(fixture);
    return {};
  }

  std::vector<collect::Fixture> take_order() { return std::move(order_); }

 private:
  const FixtureMap& fixtures_;
  std::vector<std::string> stack_;
  std::vector<collect::Fixture> order_;
};

// Whether a case runs, and why not when it does not.
std::optional<NotRunReason> not_run_reason(const model::TestCase& c, const ExpandOptions& options) {
  using Kind = NotRunReason::Kind;
  // The order of the tests picks the reported reason: a deselected case is never listed as
  // skipped, and a case marked both skip and ignore is reported as skipped.
  if (!options.selector.matches(c)) return NotRunReason{Kind::deselected, std::nullopt};
  if (options.ignored == IgnoredMode::only && !c.ignore) return NotRunReason{Kind::deselected, std::nullopt};
  if (c.skip) return NotRunReason{Kind::skipped, c.skip->reason};
  if (c.ignore && options.ignored == IgnoredMode::exclude) return NotRunReason{Kind::ignored, c.ignore->reason};
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<collect::Fixture>, diagnostic::Diagnostic> resolve_fixtures(
    std::span<const model::FixtureName> uses, const FixtureMap& fixtures, std::vector<std::string> stack,
    const SourceSpan& span) {
  FixtureResolver resolver(fixtures, std::move(stack));
  for (const model::FixtureName& name : uses)
    if (auto visited = resolver.visit_fixture(name.display(), span); !visited)
      return std::unexpected(std::move(visited.error()));
  return resolver.take_order();
}

std::expected<Expansion, std::vector<diagnostic::Diagnostic>> expand(const collect::Collection& collection,
                                                                      const ExpandOptions& options) {
  FixtureMap fixtures;
  // The map points into collection.fixtures, so that vector must not change while the map is used.
  // If two fixtures share a name, the later one wins.
  for (const collect::Fixture& fixture : collection.fixtures) fixtures[fixture.name.display()] = &fixture;

  std::vector<diagnostic::Diagnostic> diagnostics;
  // Seeding the stack with the fixture's own name makes direct self-use a cycle, "a -> a".
  // Fixtures that no case uses are checked too, and each contributes at most its first problem.
  for (const collect::Fixture& fixture : collection.fixtures)
    if (auto checked = resolve_fixtures(fixture.uses, fixtures, {fixture.name.display()}, fixture.span); !checked)
      diagnostics.push_back(std::move(checked.error()));

  Expansion expansion;
  for (const model::TestCase& c : collection.cases) {
    if (auto reason = not_run_reason(c, options)) {
      expansion.not_run.push_back(NotRun{c.node, c.origin, std::move(*reason)});
      continue;
    }
    auto resolved = resolve_fixtures(c.uses, fixtures, {}, c.origin);
    if (!resolved) {
      diagnostics.push_back(std::move(resolved.error()));
      continue;
    }
    // The index equals the case's position in expansion.cases, which group() asserts and relies on
    // for lookups.
    const std::uint64_t index = expansion.cases.size();
    expansion.cases.push_back(ExpandedCase{c, std::move(*resolved), index});
  }
  // Only cases whose fixtures resolved are counted, and reaching the budget exactly is allowed.
  if (expansion.cases.size() > options.case_budget)
    diagnostics.push_back(expansion_error(
        DiagnosticCode::too_many_cases, std::nullopt,
        fmt::format("{} cases selected, more than the budget of {}; narrow the selection or raise the budget",
                    expansion.cases.size(), options.case_budget)));
  if (!diagnostics.empty()) return std::unexpected(std::move(diagnostics));
  expansion.events = collection.events;
  expansion.helper_files = collection.helper_files;
  return expansion;
}

}  // namespace kelm_test::plan
