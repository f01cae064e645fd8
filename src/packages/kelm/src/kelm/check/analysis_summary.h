#pragma once
// What a check reports about the files it read: the analysis counters over the merged index and
// the parse figures of the base game and the mods, and the parse issues of every document
// sorted for the parse-issue report.

#include <cstdint>
#include <vector>

#include "kelm/game/eu4/script/documents/text_document.h"
#include "kelm/model/analysis/check_result.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::check {

// Parse figures added up over the base game and the loaded mods.
struct ParseTotals {
  std::uint64_t parsed_files = 0;
  std::uint64_t parse_errors = 0;
  game::eu4::script::documents::DocumentParseStats stats;

  void add(std::uint64_t files, std::uint64_t errors, const game::eu4::script::documents::DocumentParseStats& more);
};

model::analysis::AnalysisMeta analysis_meta(const model::semantic::SemanticIndex& index, const ParseTotals& totals);

// One record per parse issue, with the family of its document (Clausewitz when the index has
// no such document), sorted by family name, mod id, path, line, column and message.
std::vector<model::analysis::ParseIssueRecord> parse_issue_report(const model::semantic::SemanticIndex& index);

}  // namespace kelm::check
