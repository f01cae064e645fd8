/*
 * Builds the review as one string and leaves printing to the caller. render_review takes the
 * pieces out of an analysed merge and hands them to render_review_text, which adds the totals, the
 * fatal errors and then the units in a single pass. That pass counts every unit but sends only the
 * displayed ones to append_unit, and the counts it leaves behind decide the closing lines about
 * omitted units.
 */
#include "kelm_cli/cli/handler/merge/review_text.h"

#include <array>

#include <fmt/format.h>

namespace kelm_cli::cli::handler::merge {
namespace {

using kelm::merge::review::ReviewDisposition;
using kelm::merge::review::ReviewUnit;

// The limit holds for each disposition separately, so many units of one kind cannot crowd out the
// others: with 25 copy units and 3 needs_user_choice units, 20 and 3 are displayed.
constexpr std::size_t kShownPerDisposition = 20;

void append_unit(const ReviewUnit& unit, std::string& text) {
  text += fmt::format("- [{}] {}\n", kelm::merge::review::review_disposition_name(unit.disposition), unit.path);
  text += fmt::format("  id: {}\n  family: {}\n  kind: {}\n  strategy: {}\n  summary: {}\n", unit.id, unit.family,
                      kelm::merge::review::review_unit_kind_name(unit.kind), unit.strategy, unit.summary);
  for (const std::string& output : unit.output_paths) text += fmt::format("  output: {}\n", output);
  // Without this test a unit that has no contributors would show a bare label. Contributors share
  // one comma-separated line, whereas outputs and notes get a line each.
  if (!unit.contributors.empty()) {
    text += "  contributors: ";
    const std::vector<std::string> lines = contributor_lines(unit.contributors);
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? ", " : "") + lines[i];
    text += '\n';
  }
  for (const std::string& note : unit.notes) text += fmt::format("  note: {}\n", note);
}

}  // namespace

std::vector<std::string> contributor_lines(std::span<const kelm::merge::review::ReviewContributor> contributors) {
  std::vector<std::string> lines;
  lines.reserve(contributors.size());
  for (const auto& c : contributors) lines.push_back(fmt::format("{} ({}, precedence {})", c.name, c.mod_id, c.precedence));
  return lines;
}

std::string render_review_text(std::string_view status, std::span<const std::string> fatal_errors,
                               const kelm::merge::review::ReviewSummary& review, bool review_all) {
  // These totals are taken from the summary as stored, not recounted from `units`; the omission
  // lines further down use the recount.
  const auto& counts = review.summary;
  std::string text = fmt::format(
      "Kelm Merge Review\nstatus: {}\nunits: {}\n  safe: {}\n  copy: {}\n  needs_user_choice: {}\n"
      "  unsupported_input: {}\n  engine_failure: {}\n  deferred: {}\n",
      status, counts.total, counts.safe, counts.copy, counts.needs_user_choice, counts.unsupported_input,
      counts.engine_failure, counts.deferred);
  // Units are what the lines above count; a user answers decisions, which the dialog numbers.
  if (counts.open_decisions != 0)
    text += fmt::format("open decisions: {} (one question per conflicting definition)\n", counts.open_decisions);
  if (!fatal_errors.empty()) {
    text += "fatal errors:\n";
    for (const std::string& error : fatal_errors) text += fmt::format("  - {}\n", error);
  }
  text += "review units:\n";
  // The enum value is the index, so dispositions must run from 0 to kReviewDispositionCount - 1; a
  // value beyond that would write outside the array.
  std::array<std::size_t, kelm::merge::review::kReviewDispositionCount> seen{};
  for (const ReviewUnit& unit : review.units) {
    // Counting happens before the display test, so omitted units count too: the 21st of a
    // disposition is not displayed but raises its count to 21.
    const std::size_t count = ++seen[static_cast<std::size_t>(unit.disposition)];
    if (review_all || count <= kShownPerDisposition) append_unit(unit, text);
  }
  // With every unit displayed, a count above the limit no longer means an omission, so the lines
  // below must be skipped.
  if (review_all) return text;
  // The omission lines go in the alphabetical order of the disposition words.
  constexpr ReviewDisposition kAlphabetical[] = {ReviewDisposition::Copy,          ReviewDisposition::Deferred,
                                                 ReviewDisposition::EngineFailure, ReviewDisposition::NeedsUserChoice,
                                                 ReviewDisposition::Safe,          ReviewDisposition::UnsupportedInput};
  std::string omitted;
  // A disposition absent from kAlphabetical would lose its surplus units without a word, so a new
  // one has to be added there as well.
  for (const ReviewDisposition disposition : kAlphabetical) {
    const std::size_t count = seen[static_cast<std::size_t>(disposition)];
    // Exactly 20 units leave nothing out and give no line; 25 give "5 more".
    if (count > kShownPerDisposition)
      omitted += fmt::format("  {} more {} units\n", count - kShownPerDisposition,
                             kelm::merge::review::review_disposition_name(disposition));
  }
  if (!omitted.empty()) {
    text += "additional review units (not displayed):\n" + omitted;
    text += "Pass --review-all to display every unit before committing.\n";
  }
  return text;
}

std::string render_review(const kelm::merge::analyze::AnalyzedMerge& merge, bool review_all) {
  return render_review_text(kelm::merge::analyze::review_status_name(merge.review_status), merge.fatal_errors,
                            merge.review, review_all);
}

}  // namespace kelm_cli::cli::handler::merge
