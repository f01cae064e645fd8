/*
 * Turns parse diagnostics into text: codes to their snake_case names and back, and a whole
 * diagnostic to a nested, braced form for a stream. The name tables are indexed by enum value, so
 * their entries must stay in enum order. The stream operator takes a code's name from the same
 * lookup that other callers use.
 */
#include "kelm/game/eu4/script/parser/diagnostic.h"

#include <array>
#include <ostream>

namespace kelm::game::eu4::script::parser {

namespace {

constexpr std::array<std::string_view, kParseDiagnosticCodeCount> kCodeNames = {
    "read_failure",       "unterminated_lua_block_comment", "missing_closing_brace", "unmatched_closing_brace",
    "unmatched_opening_brace", "missing_opening_brace",     "unterminated_string",   "missing_value",
    "invalid_statement_start", "invalid_value",
};

constexpr std::array<std::string_view, model::document::kSourceRepairEditCount> kEditNames = {
    "RemovedClosingBrace",   "RemovedOpeningBrace",   "InsertedClosingBrace",
    "InsertedOpeningBrace",  "ClosedStringAtLineEnd", "RemovedEmptyAssignment",
};

constexpr std::array<std::string_view, model::document::kSourceRepairEvidenceCount> kEvidenceNames = {
    "OnlyReading", "NothingLost", "OnlySchemaValid", "SmallestChange"};

}  // namespace

std::string_view parse_diagnostic_code_name(ParseDiagnosticCode code) {
  const auto i = static_cast<std::uint32_t>(code);
  // A number past the table, such as 10, gives "unknown" instead of reading out of bounds.
  return i < kCodeNames.size() ? kCodeNames[i] : std::string_view("unknown");
}

// Searches the table for an exact, case-sensitive match. "unknown" is not in the table, so that
// fallback name does not convert back to a code.
std::optional<ParseDiagnosticCode> parse_diagnostic_code_from_name(std::string_view name) {
  for (std::uint32_t i = 0; i < kCodeNames.size(); ++i)
    if (kCodeNames[i] == name) return static_cast<ParseDiagnosticCode>(i);
  return std::nullopt;
}

bool is_nesting_limit(const ParseDiagnostic& d) {
  // The parser also raises `InvalidValue` for an assignment without a usable value, so the code
  // alone does not decide and the message text must match too.
  return d.code == ParseDiagnosticCode::InvalidValue && d.message == messages::kBlockNestedTooDeep;
}

std::ostream& operator<<(std::ostream& os, const ParseDiagnostic& d) {
  os << "ParseDiagnostic { code: " << parse_diagnostic_code_name(d.code) << ", message: \"" << d.message
     << "\", span: " << d.span << ", repair: ";
  // The remainder keeps the index inside the table for an out-of-range enum value, which then
  // prints as one of the known names.
  if (d.repair)
    os << "SourceRepair { edit: " << kEditNames[static_cast<std::uint32_t>(d.repair->edit) % kEditNames.size()]
       << ", evidence: "
       << kEvidenceNames[static_cast<std::uint32_t>(d.repair->evidence) % kEvidenceNames.size()] << " }";
  else
    os << "None";
  os << ", isolation: ";
  if (d.isolation) {
    const auto& iso = *d.isolation;
    os << "Isolation { definition: \"" << iso.definition << "\", end_line: " << iso.end_line << ", proposals: [";
    for (std::size_t i = 0; i < iso.proposals.size(); ++i) {
      const auto& p = iso.proposals[i];
      if (i) os << ", ";
      os << "RepairProposal { edit: " << kEditNames[static_cast<std::uint32_t>(p.edit) % kEditNames.size()]
         << ", line: " << p.line << ", column: " << p.column << ", offset: " << p.offset << " }";
    }
    os << "], dropped: ";
    if (iso.dropped)
      os << "LineRange { first: " << iso.dropped->first << ", last: " << iso.dropped->last << " }";
    else
      os << "None";
    os << " }";
  } else {
    os << "None";
  }
  return os << " }";
}

}  // namespace kelm::game::eu4::script::parser
