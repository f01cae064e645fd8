/*
 * Turns the stored numbers of repair edits and evidence into fixed texts. Each lookup passes
 * through an index helper that checks the number, then reads a table whose order must match the
 * enumeration. The returned views point at string literals, so they stay valid for the whole run.
 */
#include "kelm/model/document/source_repair_text.h"

#include <array>

#include "kelm/util/assert.h"

namespace kelm::model::document {
namespace {

// Both tables are indexed by the stored variant number.
constexpr std::array<std::string_view, kSourceRepairEditCount> kEditNames = {
    "removed_closing_brace",     "removed_opening_brace", "inserted_closing_brace",
    "inserted_opening_brace",    "closed_string_at_line_end", "removed_empty_assignment",
};
// A table with too few entries still compiles and leaves the remaining texts empty, while one with
// too many does not compile. A new variant therefore needs its entry added in both tables of its
// kind.
constexpr std::array<std::string_view, kSourceRepairEditCount> kEditDescriptions = {
    "left out an unmatched `}`",
    "left out an unclosed `{`",
    "added a missing `}`",
    "added a missing `{`",
    "ended an unterminated string at the end of its line",
    "left out an assignment with no value",
};
constexpr std::array<std::string_view, kSourceRepairEvidenceCount> kEvidenceNames = {
    "only_reading", "nothing_lost", "only_schema_valid", "smallest_change",
};
constexpr std::array<std::string_view, kSourceRepairEvidenceCount> kEvidenceDescriptions = {
    "every one-token repair reads the same",
    "it held nothing",
    "the only one-token repair the schema accepts",
    "the one-token repair that moves the fewest statements",
};

// The underlying type is unsigned, so one upper bound covers every number that is no variant. The
// array's `operator[]` does no range check itself.
std::size_t edit_index(SourceRepairEdit edit) {
  const auto n = static_cast<std::size_t>(edit);
  KELM_ASSERT(n < kSourceRepairEditCount, "a source repair edit is one of six variants");
  return n;
}

std::size_t evidence_index(SourceRepairEvidence evidence) {
  const auto n = static_cast<std::size_t>(evidence);
  KELM_ASSERT(n < kSourceRepairEvidenceCount, "a source repair evidence is one of four variants");
  return n;
}

}  // namespace

std::string_view edit_name(SourceRepairEdit edit) { return kEditNames[edit_index(edit)]; }

std::string_view evidence_name(SourceRepairEvidence evidence) {
  return kEvidenceNames[evidence_index(evidence)];
}

std::string_view edit_description(SourceRepairEdit edit) {
  return kEditDescriptions[edit_index(edit)];
}

std::string_view evidence_description(SourceRepairEvidence evidence) {
  return kEvidenceDescriptions[evidence_index(evidence)];
}

// For example, `InsertedClosingBrace` with `NothingLost` gives "added a missing `}` (it held
// nothing)".
std::string description(const SourceRepair& repair) {
  std::string out(edit_description(repair.edit));
  out += " (";
  out += evidence_description(repair.evidence);
  out += ')';
  return out;
}

}  // namespace kelm::model::document
