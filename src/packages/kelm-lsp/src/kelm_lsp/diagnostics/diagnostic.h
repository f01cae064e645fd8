#pragma once
// Protocol diagnostics and how every kind of finding becomes one. Findings count columns in
// bytes of their line, as the parser does; an editor counts in the encoding agreed at
// `initialize`, so every place is converted through the document's text where it can be.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"
#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "kelm/model/analysis/finding.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelm_lsp {

using kelm::game::eu4::editor::position::Position;
using kelm::game::eu4::editor::position::PositionEncoding;
using kelm::game::eu4::editor::position::Range;

// Protocol severities.
enum class DiagnosticSeverity : std::uint8_t { Error = 1, Warning = 2, Information = 3 };

struct Diagnostic {
  Range range;
  std::optional<DiagnosticSeverity> severity;
  std::optional<std::string> code;
  std::optional<std::string> source;
  std::string message;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// {"start": {"line", "character"}, "end": {...}}.
nlohmann::json to_json(const Range& range);

// {"range", "severity", "code", "source", "message"}, absent members left out.
nlohmann::json to_json(const Diagnostic& diagnostic);

// Line `position.line`, byte column `position.character`, as a position in `encoding` when
// that byte lies on that line at a character boundary; otherwise the numbers unchanged.
Position from_byte_column(std::string_view text, Position position, PositionEncoding encoding);

// "unportable-path": the file is no valid game path under its scan target.
Diagnostic unportable_path_diagnostic(std::string_view error);

// A parse problem of `text`: its code's name, Warning with a repair and Error without, the
// repair or the isolation told in the message; the span's range when it is not empty and both
// ends convert, else one character at its start line and column.
Diagnostic parse_diagnostic(const kelm::game::eu4::script::parser::ParseDiagnostic& problem, std::string_view text,
                            PositionEncoding encoding);

// A schema or localisation finding on `text`, its range converted end by end.
Diagnostic editor_diagnostic(const kelm::game::eu4::editor::schema::EditorDiagnostic& finding, std::string_view text,
                             PositionEncoding encoding);

// A finding of the workspace analysis in the file whose text is `text`: at its line and column,
// over the whole name when it names one there (a missing localisation key, a called scripted
// effect or trigger), else one character; the evidence on a line of its own under the message.
Diagnostic finding_diagnostic(const kelm::model::analysis::Finding& finding, std::string_view text,
                              PositionEncoding encoding);

// A file the workspace build could not read: "read_failure" at the line and column.
Diagnostic read_failure_diagnostic(std::string_view message, std::uint64_t line, std::uint64_t column);

// Stable sort by start line, start character and message (bytes); then drops each diagnostic
// equal to the one kept before it in range, code and message, repeated missing keys
// (drop_repeated_missing_keys), unknown keys told as unresolved calls (drop_keys_told_as_calls)
// and overlaps told as duplicates (drop_overlaps_told_as_duplicates).
void sort_and_deduplicate(std::vector<Diagnostic>& diagnostics);

// The key a "missing-localisation" diagnostic names: its message's first line after "localisation
// key not found: "; empty for any other diagnostic.
std::string_view missing_localisation_key(std::string_view code, std::string_view message);
std::string_view missing_localisation_key(const Diagnostic& diagnostic);

// The analysis and the rules both report a missing key at its use: the analysis's report goes
// when the rules tell the same key on the same line, so the key is reported once.
void drop_repeated_missing_keys(std::vector<Diagnostic>& diagnostics);

// A call of a scripted effect or trigger that nothing defines is an unknown key to the schema
// too: its "V001" goes when the analysis tells the unresolved call on the same line, so the name
// is reported once.
void drop_keys_told_as_calls(std::vector<Diagnostic>& diagnostics);

// Definitions of one name twice in a mod are a duplicate (an error) and, when another mod
// defines the name too, an overlap (information) at the same definition: the overlap goes when
// the duplicate of the same kind and name is told on its line, so a definition has one report.
void drop_overlaps_told_as_duplicates(std::vector<Diagnostic>& diagnostics);

// The called name of an "unresolved-call-target" finding: the last word of its message's first
// line, "unresolved call: {kind} {name}"; empty for any other code.
std::string_view unresolved_call_name(std::string_view code, std::string_view message);

}  // namespace kelm_lsp
