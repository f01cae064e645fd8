/*
 * Gives diagnostics their names and one-line text, and decides whether a list of them stops the
 * launch. Code names are looked up by the enumerator's numeric value, so the table and the enum
 * must change together; the fixed array size does not reveal two swapped names.
 */
#include "kelm_test/diagnostic/diagnostic.h"

#include <algorithm>
#include <array>

namespace kelm_test::diagnostic {
namespace {

// In the order of `DiagnosticCode`.
constexpr std::array<std::string_view, 16> kCodeNames = {
    "parse",           "annotation",         "unknown_annotation", "orphan_annotation",
    "nested_annotation", "duplicate_case",   "duplicate_fixture",  "unknown_fixture",
    "fixture_cycle",   "unsupported_target", "too_many_cases",     "invalid_mod",
    "unknown_tag",     "unknown_event",      "trigger_as_effect",  "effect_as_trigger",
};

}  // namespace

std::string_view code_name(DiagnosticCode code) { return kCodeNames[static_cast<std::size_t>(code)]; }

std::string_view severity_name(DiagnosticSeverity severity) {
  return severity == DiagnosticSeverity::error ? "error" : "warning";
}

std::string Diagnostic::display() const {
  std::string out;
  if (span) {
    out += span->display();
    out += ": ";
  }
  out += severity_name(severity);
  out += ": ";
  out += message;
  return out;
}

// A list holding one warning and one bypassable error blocks without the flag and passes with it;
// an empty list never blocks.
bool blocks_run(const std::vector<Diagnostic>& diagnostics, bool run_anyway) {
  return std::ranges::any_of(diagnostics, [run_anyway](const Diagnostic& diagnostic) {
    return diagnostic.severity == DiagnosticSeverity::error && !(run_anyway && diagnostic.bypassable);
  });
}

}  // namespace kelm_test::diagnostic
