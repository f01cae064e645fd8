#pragma once
// The one record for every problem the test pipeline finds before a game is launched, and the
// rule for whether the findings stop the launch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_annotation/source/source_span.h"

namespace kelm_test::diagnostic {

// Declaration order is fixed; the JSON name is the snake_case name.
enum class DiagnosticCode : std::uint8_t {
  parse,
  annotation,
  unknown_annotation,
  orphan_annotation,
  nested_annotation,
  duplicate_case,
  duplicate_fixture,
  unknown_fixture,
  fixture_cycle,
  unsupported_target,
  too_many_cases,
  invalid_mod,
  unknown_tag,
  unknown_event,
  trigger_as_effect,
  effect_as_trigger,
};

std::string_view code_name(DiagnosticCode code);

enum class DiagnosticSeverity : std::uint8_t { error, warning };

std::string_view severity_name(DiagnosticSeverity severity);

struct Diagnostic {
  DiagnosticCode code;
  DiagnosticSeverity severity = DiagnosticSeverity::error;
  std::optional<kelm_annotation::source::SourceSpan> span;  // absent for run-wide findings
  std::string message;
  // `--run-anyway` may launch the game despite it: only findings of our own script model.
  bool bypassable = false;

  // "path:line:column: error: message", or "error: message" without a span.
  std::string display() const;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// True when the findings must stop the launch: any error, or with `run_anyway` any error that
// cannot be bypassed. Warnings never block.
bool blocks_run(const std::vector<Diagnostic>& diagnostics, bool run_anyway);

}  // namespace kelm_test::diagnostic
