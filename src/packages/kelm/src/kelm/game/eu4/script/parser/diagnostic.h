#pragma once
// Parse problems. Problems never stop a parse: they become diagnostics beside the tree. A
// diagnostic without a repair is an unrepaired error.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/span.h"
#include "kelm/model/document/isolation.h"
#include "kelm/model/document/source_repair.h"

namespace kelm::game::eu4::script::parser {

// Variant numbers 0 to 9, stored in the parse cache; never renumber.
enum class ParseDiagnosticCode : std::uint32_t {
  ReadFailure = 0,
  UnterminatedLuaBlockComment = 1,
  MissingClosingBrace = 2,
  UnmatchedClosingBrace = 3,
  UnmatchedOpeningBrace = 4,
  MissingOpeningBrace = 5,
  UnterminatedString = 6,
  MissingValue = 7,
  InvalidStatementStart = 8,
  InvalidValue = 9,
};
inline constexpr std::uint32_t kParseDiagnosticCodeCount = 10;

// The snake_case text form ("read_failure", "missing_closing_brace", ...) used wherever a code
// is shown or stored as text.
std::string_view parse_diagnostic_code_name(ParseDiagnosticCode code);
std::optional<ParseDiagnosticCode> parse_diagnostic_code_from_name(std::string_view name);

struct ParseDiagnostic {
  ParseDiagnosticCode code = ParseDiagnosticCode::ReadFailure;
  std::string message;
  SpanRange span;
  std::optional<model::document::SourceRepair> repair;
  std::optional<model::document::Isolation> isolation;

  bool has_repair() const { return repair.has_value(); }

  friend bool operator==(const ParseDiagnostic&, const ParseDiagnostic&) = default;
};

std::ostream& operator<<(std::ostream& os, const ParseDiagnostic& diagnostic);

// Whether the diagnostic reports a block nested beyond the parser's limit, which the parser
// leaves out by itself: no brace edit can mend it.
bool is_nesting_limit(const ParseDiagnostic& diagnostic);

// Fixed message texts.
namespace messages {
inline constexpr std::string_view kUnterminatedString = "string has no closing quote before end of file";
// Followed by the `=` signs of the comment's level and a final "[".
inline constexpr std::string_view kUnterminatedLuaBlockCommentPrefix = "unterminated Lua block comment --[";
inline constexpr std::string_view kUnmatchedClosingBrace = "unexpected closing brace without an opening block";
inline constexpr std::string_view kMissingClosingBraceAtEof = "missing closing brace before end of file";
inline constexpr std::string_view kInvalidStatementStart = "could not parse statement start token";
inline constexpr std::string_view kInvalidValue = "value parse failed; downgraded to empty identifier";
inline constexpr std::string_view kMissingValue = "assignment has no value";
// "failed to read file: {}"
inline constexpr std::string_view kReadFailurePrefix = "failed to read file: ";
inline constexpr std::string_view kStringClosedAtLineEnd = "string has no closing quote; it ends at the end of its line";
inline constexpr std::string_view kOpeningBraceNeverClosed = "opening brace is never closed";
inline constexpr std::string_view kClosingBraceMissingBeforeLine = "a block is missing its closing brace before this line";
inline constexpr std::string_view kOpeningBraceMissing = "a block value is missing its opening brace";
// Names `kMaxNestingDepth` (ast.h).
inline constexpr std::string_view kBlockNestedTooDeep = "block nested deeper than 256 levels; it is left out";
}  // namespace messages

}  // namespace kelm::game::eu4::script::parser
