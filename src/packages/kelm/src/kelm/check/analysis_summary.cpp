/*
 * Adds up parse figures, combines them with the sizes of the semantic index into the analysis
 * counters, and builds the sorted parse-issue report. Totals are gathered through repeated calls
 * to add() and must be complete before the counters are made, since these copy the figures.
 */
#include "kelm/check/analysis_summary.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelm::check {
namespace {

using game::eu4::script::documents::FamilyParseStats;

void add_family(FamilyParseStats& total, const FamilyParseStats& more) {
  total.documents += more.documents;
  total.parse_failed_documents += more.parse_failed_documents;
  total.issues += more.issues;
}

model::analysis::AnalysisFamilyStats family_meta(const FamilyParseStats& stats) {
  return {stats.documents, stats.parse_failed_documents, stats.issues};
}

}  // namespace

// Files and errors are counted apart from the per-family figures and not derived from them. Adding
// 100 files with 2 errors, then 5 with 1, gives 105 and 3.
void ParseTotals::add(std::uint64_t files, std::uint64_t errors,
                      const game::eu4::script::documents::DocumentParseStats& more) {
  parsed_files += files;
  parse_errors += errors;
  add_family(stats.clausewitz, more.clausewitz);
  add_family(stats.localisation, more.localisation);
  add_family(stats.csv, more.csv);
  add_family(stats.json, more.json);
}

model::analysis::AnalysisMeta analysis_meta(const model::semantic::SemanticIndex& index, const ParseTotals& totals) {
  model::analysis::AnalysisMeta meta;
  meta.text_documents = index.documents.size();
  meta.parsed_files = totals.parsed_files;
  meta.parse_errors = totals.parse_errors;
  // Filled by position, so the order of the families here must follow the order of the target's
  // fields.
  meta.parse_stats = {family_meta(totals.stats.clausewitz), family_meta(totals.stats.localisation),
                      family_meta(totals.stats.csv), family_meta(totals.stats.json)};
  meta.scopes = index.scopes.size();
  meta.symbol_definitions = index.symbol_definitions.size();
  meta.symbol_references = index.symbol_references.size();
  meta.alias_usages = index.alias_usages.size();
  return meta;
}

std::vector<model::analysis::ParseIssueRecord> parse_issue_report(const model::semantic::SemanticIndex& index) {
  using Key = std::pair<std::string_view, std::string_view>;
  std::map<Key, model::semantic::DocumentFamily> families;
  // The keys are views, which spares a copy per document. If two documents share mod id and path,
  // emplace keeps the family of the first.
  for (const auto& document : index.documents) families.emplace(Key(document.mod_id, document.path), document.family);

  std::vector<model::analysis::ParseIssueRecord> records;
  records.reserve(index.parse_issues.size());
  for (const auto& issue : index.parse_issues) {
    const auto it = families.find(Key(issue.mod_id, issue.path));
    records.push_back({it == families.end() ? model::semantic::DocumentFamily::Clausewitz : it->second, issue.mod_id.str(),
                       issue.path.str(), issue.line, issue.column, issue.message});
  }
  // The family is compared by its name, so the order of the enum values does not affect the
  // report. Records equal in all six parts keep their order from the index.
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return std::tuple(model::semantic::document_family_name(a.family), std::string_view(a.mod_id),
                      std::string_view(a.path), a.line, a.column, std::string_view(a.message)) <
           std::tuple(model::semantic::document_family_name(b.family), std::string_view(b.mod_id),
                      std::string_view(b.path), b.line, b.column, std::string_view(b.message));
  });
  return records;
}

}  // namespace kelm::check
