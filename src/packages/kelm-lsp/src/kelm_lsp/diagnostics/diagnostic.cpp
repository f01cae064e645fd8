#include "kelm_lsp/diagnostics/diagnostic.h"

#include "kelm_lsp/workspace/deepest_scan_target.h"

#include "kelm/model/document/source_repair_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kelm_lsp {
namespace {

namespace position = kelm::game::eu4::editor::position;
using kelm::game::eu4::script::parser::ParseDiagnostic;

constexpr std::uint32_t kMaxCharacter = std::numeric_limits<std::uint32_t>::max();

// One character at a 1-based line and column, both turned 0-based without going below 0.
Range one_character_at(std::uint64_t line, std::uint64_t column) {
  const auto zero_based = [](std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n == 0 ? 0 : n - 1, kMaxCharacter));
  };
  const std::uint32_t l = zero_based(line);
  const std::uint32_t c = zero_based(column);
  return Range{{l, c}, {l, c == kMaxCharacter ? c : c + 1}};
}

// The name a finding points at, which its range covers: a missing localisation key, or the
// scripted effect or trigger an unresolved call names (an event's id stands after its key, so
// an event call keeps its place).
std::string_view named_token(const kelm::model::analysis::Finding& finding) {
  if (const std::string_view key = missing_localisation_key(finding.rule_id, finding.message); !key.empty()) return key;
  const std::string_view name = unresolved_call_name(finding.rule_id, finding.message);
  return std::string_view(finding.message).starts_with("unresolved call: event ") ? std::string_view() : name;
}

// The finding's name on its line: a missing key is found at its field's name and shown on the
// key itself, which follows on the same line; a call is found at its name. Without the text, a
// call's name is taken to start at the finding's column. The finding's place when the name is
// not found.
Range named_range(const kelm::model::analysis::Finding& finding, std::string_view text, Range at) {
  const std::string_view name = named_token(finding);
  if (name.empty()) return at;
  const auto column = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, kMaxCharacter)); };
  if (text.empty() && finding.rule_id == "unresolved-call-target")
    return Range{at.start, {at.start.line, column(std::size_t{at.start.character} + name.size())}};
  const auto line_start = position::byte_offset(text, at.start.line, 0, position::PositionEncoding::Utf8);
  if (!line_start) return at;
  const std::string_view line = text.substr(*line_start, text.find('\n', *line_start) - *line_start);
  const std::size_t found = line.find(name, std::min<std::size_t>(at.start.character, line.size()));
  if (found == std::string_view::npos) return at;
  return Range{{at.start.line, column(found)}, {at.start.line, column(found + name.size())}};
}

Range from_byte_columns(std::string_view text, Range range, PositionEncoding encoding) {
  return Range{from_byte_column(text, range.start, encoding), from_byte_column(text, range.end, encoding)};
}

DiagnosticSeverity protocol_severity(kelm::game::eu4::editor::schema::EditorSeverity severity) {
  using kelm::game::eu4::editor::schema::EditorSeverity;
  switch (severity) {
    case EditorSeverity::Error: return DiagnosticSeverity::Error;
    case EditorSeverity::Warning: return DiagnosticSeverity::Warning;
    case EditorSeverity::Information: return DiagnosticSeverity::Information;
  }
  return DiagnosticSeverity::Error;
}

DiagnosticSeverity protocol_severity(kelm::model::analysis::Severity severity) {
  using kelm::model::analysis::Severity;
  switch (severity) {
    case Severity::Error: return DiagnosticSeverity::Error;
    case Severity::Warning: return DiagnosticSeverity::Warning;
    case Severity::Info: return DiagnosticSeverity::Information;
  }
  return DiagnosticSeverity::Error;
}

// Evidence that names only the index's own numbering, which tells a modder nothing.
bool is_internal_evidence(std::string_view evidence) { return evidence.starts_with("scope_id="); }

std::string parse_message(const ParseDiagnostic& problem) {
  if (problem.repair)
    return fmt::format("{}; kelm reads it as if it {}", problem.message,
                       kelm::model::document::description(*problem.repair));
  // A set-aside definition matters to a merge; in the editor the problem is what to mend.
  return problem.message;
}

nlohmann::json to_json(const Position& p) { return {{"line", p.line}, {"character", p.character}}; }

}  // namespace

nlohmann::json to_json(const Range& range) { return {{"start", to_json(range.start)}, {"end", to_json(range.end)}}; }

nlohmann::json to_json(const Diagnostic& diagnostic) {
  nlohmann::json out = {{"range", to_json(diagnostic.range)}};
  if (diagnostic.severity) out["severity"] = static_cast<int>(*diagnostic.severity);
  if (diagnostic.code) out["code"] = *diagnostic.code;
  if (diagnostic.source) out["source"] = *diagnostic.source;
  out["message"] = diagnostic.message;
  return out;
}

Position from_byte_column(std::string_view text, Position at, PositionEncoding encoding) {
  const auto line_start = position::byte_offset(text, at.line, 0, PositionEncoding::Utf8);
  if (!line_start) return at;
  const std::size_t offset = *line_start + at.character;
  // On the line and at a character boundary: the UTF-8 reading gives the same numbers back.
  if (position::position_at(text, offset, PositionEncoding::Utf8) != at) return at;
  return position::position_at(text, offset, encoding).value_or(at);
}

Diagnostic unportable_path_diagnostic(std::string_view error) {
  return Diagnostic{Range{{0, 0}, {0, 1}}, DiagnosticSeverity::Error, "unportable-path", "kelm",
                    fmt::format("this file is not analyzed: {}", error)};
}

Diagnostic parse_diagnostic(const ParseDiagnostic& problem, std::string_view text, PositionEncoding encoding) {
  std::optional<Range> range;
  if (problem.span.end.offset > problem.span.start.offset) {
    const auto start = position::position_at(text, problem.span.start.offset, encoding);
    const auto end = position::position_at(text, problem.span.end.offset, encoding);
    if (start && end) range = Range{*start, *end};
  }
  if (!range)
    range = from_byte_columns(text, one_character_at(problem.span.start.line, problem.span.start.column), encoding);
  return Diagnostic{*range, problem.repair ? DiagnosticSeverity::Warning : DiagnosticSeverity::Error,
                    std::string(kelm::game::eu4::script::parser::parse_diagnostic_code_name(problem.code)), "kelm",
                    parse_message(problem)};
}

Diagnostic editor_diagnostic(const kelm::game::eu4::editor::schema::EditorDiagnostic& finding, std::string_view text,
                             PositionEncoding encoding) {
  return Diagnostic{from_byte_columns(text, finding.range, encoding), protocol_severity(finding.severity), finding.code,
                    finding.source, finding.message};
}

Diagnostic finding_diagnostic(const kelm::model::analysis::Finding& finding, std::string_view text,
                              PositionEncoding encoding) {
  // A missing line or column counts as 0, which the 1-based reading keeps at 0.
  const Range at = named_range(finding, text, one_character_at(finding.line.value_or(0), finding.column.value_or(0)));
  std::string message = finding.message;
  if (finding.evidence && !finding.evidence->empty() && !is_internal_evidence(*finding.evidence))
    message += "\n" + *finding.evidence;
  return Diagnostic{from_byte_columns(text, at, encoding), protocol_severity(finding.severity), finding.rule_id, "kelm",
                    readable_target_labels(std::move(message))};
}

Diagnostic read_failure_diagnostic(std::string_view message, std::uint64_t line, std::uint64_t column) {
  return Diagnostic{one_character_at(line, column == 0 ? 1 : column), DiagnosticSeverity::Error, "read_failure", "kelm",
                    std::string(message)};
}

void sort_and_deduplicate(std::vector<Diagnostic>& diagnostics) {
  std::ranges::stable_sort(diagnostics, [](const Diagnostic& a, const Diagnostic& b) {
    if (a.range.start.line != b.range.start.line) return a.range.start.line < b.range.start.line;
    if (a.range.start.character != b.range.start.character) return a.range.start.character < b.range.start.character;
    return a.message < b.message;
  });
  const auto same = [](const Diagnostic& a, const Diagnostic& b) {
    return a.range == b.range && a.code == b.code && a.message == b.message;
  };
  diagnostics.erase(std::unique(diagnostics.begin(), diagnostics.end(), same), diagnostics.end());
  drop_repeated_missing_keys(diagnostics);
  drop_keys_told_as_calls(diagnostics);
  drop_overlaps_told_as_duplicates(diagnostics);
}

std::string_view missing_localisation_key(std::string_view code, std::string_view message) {
  static constexpr std::string_view kPrefix = "localisation key not found: ";
  if (code != "missing-localisation" || !message.starts_with(kPrefix)) return {};
  // The analysis adds its evidence on the lines after the key.
  const std::string_view rest = message.substr(kPrefix.size());
  return rest.substr(0, rest.find('\n'));
}

std::string_view missing_localisation_key(const Diagnostic& diagnostic) {
  if (!diagnostic.code) return {};
  return missing_localisation_key(*diagnostic.code, diagnostic.message);
}

void drop_repeated_missing_keys(std::vector<Diagnostic>& diagnostics) {
  const auto told_by_rules = [&](const Diagnostic& d) {
    const std::string_view key = missing_localisation_key(d);
    return std::ranges::any_of(diagnostics, [&](const Diagnostic& other) {
      return other.source != "kelm" && other.range.start.line == d.range.start.line &&
             missing_localisation_key(other) == key;
    });
  };
  std::vector<bool> drop(diagnostics.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    drop[i] = diagnostics[i].source == "kelm" && !missing_localisation_key(diagnostics[i]).empty() &&
              told_by_rules(diagnostics[i]);
    any = any || drop[i];
  }
  if (!any) return;
  std::size_t position = 0;
  std::erase_if(diagnostics, [&](const Diagnostic&) { return drop[position++]; });
}

namespace {

// The key of a "V001" diagnostic: "schema does not allow key `{}` in this context".
std::string_view unknown_key(const Diagnostic& d) {
  static constexpr std::string_view kPrefix = "schema does not allow key `";
  if (d.code != "V001" || !std::string_view(d.message).starts_with(kPrefix)) return {};
  const std::string_view rest = std::string_view(d.message).substr(kPrefix.size());
  return rest.substr(0, rest.find('`'));
}

std::string_view unresolved_call(const Diagnostic& d) {
  return d.code ? unresolved_call_name(*d.code, d.message) : std::string_view();
}

// "{kind} {name}" of a same-name finding: after "duplicate definition: " for the duplicate, after
// "... may change resolution target: " for the overlap of the same definitions.
std::string_view same_name_subject(const Diagnostic& d, std::string_view code, std::string_view marker) {
  if (d.code != code) return {};
  std::string_view line = d.message;
  line = line.substr(0, line.find('\n'));
  const std::size_t at = line.find(marker);
  return at == std::string_view::npos ? std::string_view() : line.substr(at + marker.size());
}

std::string_view duplicate_subject(const Diagnostic& d) {
  return same_name_subject(d, "cross-mod-overshadow", "duplicate definition: ");
}

std::string_view overlap_subject(const Diagnostic& d) {
  return same_name_subject(d, "mergeable-overlap", "may change resolution target: ");
}

// Drops every diagnostic for which `redundant` holds, keeping the order of the others.
template <typename Redundant>
void drop_where(std::vector<Diagnostic>& diagnostics, Redundant redundant) {
  std::vector<bool> drop(diagnostics.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) any = (drop[i] = redundant(diagnostics[i])) || any;
  if (!any) return;
  std::size_t position = 0;
  std::erase_if(diagnostics, [&](const Diagnostic&) { return drop[position++]; });
}

}  // namespace

void drop_keys_told_as_calls(std::vector<Diagnostic>& diagnostics) {
  drop_where(diagnostics, [&](const Diagnostic& d) {
    const std::string_view key = unknown_key(d);
    return !key.empty() && std::ranges::any_of(diagnostics, [&](const Diagnostic& other) {
      return other.range.start.line == d.range.start.line && unresolved_call(other) == key;
    });
  });
}

void drop_overlaps_told_as_duplicates(std::vector<Diagnostic>& diagnostics) {
  drop_where(diagnostics, [&](const Diagnostic& d) {
    const std::string_view subject = overlap_subject(d);
    return !subject.empty() && std::ranges::any_of(diagnostics, [&](const Diagnostic& other) {
      return other.range.start.line == d.range.start.line && duplicate_subject(other) == subject;
    });
  });
}

std::string_view unresolved_call_name(std::string_view code, std::string_view message) {
  if (code != "unresolved-call-target") return {};
  const std::string_view line = message.substr(0, message.find('\n'));
  const std::size_t space = line.rfind(' ');
  return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

}  // namespace kelm_lsp
