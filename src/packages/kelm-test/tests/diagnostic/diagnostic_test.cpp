/*
 * Checks when findings stop a run and how a finding is shown as text. Blocking depends on the
 * severity, the bypassable flag and whether the user asked to run anyway. The remaining tests fix
 * the display format and the names of some codes and severities.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_test/diagnostic/diagnostic.h"

namespace kelm_test::diagnostic {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;

// Code and message stay the same throughout, since the blocking cases vary only severity and the
// bypassable flag.
Diagnostic finding(DiagnosticSeverity severity, bool bypassable) {
  return Diagnostic{DiagnosticCode::unknown_tag, severity, std::nullopt, "country XXX is not defined", bypassable};
}

TEST(BlocksRun, OnlyErrorsBlockAndRunAnywayLetsBypassableOnesThrough) {
  using enum DiagnosticSeverity;
  struct Case {
    std::string name;
    // Judged as one list, so a single error that cannot be bypassed decides for the whole run.
    std::vector<Diagnostic> diagnostics;
    bool blocked;
    bool blocked_run_anyway;
  };
  // A warning does not block even when its bypassable flag is false; the flag matters for errors
  // alone.
  const std::vector<Case> cases = {
      {"empty", {}, false, false},
      {"warnings only", {finding(warning, false), finding(warning, true)}, false, false},
      {"bypassable error", {finding(error, true)}, true, false},
      {"error that cannot be bypassed", {finding(error, false)}, true, true},
      {"bypassable error beside one that is not", {finding(error, true), finding(error, false)}, true, true},
  };
  for (const auto& [name, diagnostics, blocked, blocked_run_anyway] : cases) {
    EXPECT_EQ(blocks_run(diagnostics, false), blocked) << name;
    EXPECT_EQ(blocks_run(diagnostics, true), blocked_run_anyway) << name;
  }
}

TEST(Diagnostic, DisplayWithAndWithoutSpan) {
  const SourceSpan span{*RelPath::make("events/a.txt"), {100, 12, 3}, {110, 12, 13}};
  const Diagnostic with_span{DiagnosticCode::unknown_event, DiagnosticSeverity::error, span, "event 42 is not defined",
                             true};
  EXPECT_EQ(with_span.display(), "events/a.txt:12:3: error: event 42 is not defined");

  // Without a span the text starts at the severity, with no empty path or stray colon before it.
  const Diagnostic run_wide{DiagnosticCode::too_many_cases, DiagnosticSeverity::warning, std::nullopt,
                            "201 cases selected", false};
  EXPECT_EQ(run_wide.display(), "warning: 201 cases selected");
}

TEST(DiagnosticCode, SnakeCaseNamesInDeclarationOrder) {
  EXPECT_EQ(code_name(DiagnosticCode::parse), "parse");
  EXPECT_EQ(code_name(DiagnosticCode::unsupported_target), "unsupported_target");
  EXPECT_EQ(code_name(DiagnosticCode::effect_as_trigger), "effect_as_trigger");
  EXPECT_EQ(severity_name(DiagnosticSeverity::warning), "warning");
}

}  // namespace
}  // namespace kelm_test::diagnostic
