/*
 * Derives the per-channel lists of a check result from its full list of findings, and writes the
 * analysis figures as JSON. The writers nest: the meta object converts its parse stats through
 * their own overload, which in turn uses the one for a single family.
 */
#include "kelm/model/analysis/check_result.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kelm::model::analysis {

void CheckResult::recompute_channels() {
  // Findings that compare equal keep their earlier relative order.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return compare_findings(a, b) < 0; });
  std::vector<Finding> strict;
  std::vector<Finding> advisory;
  // Splitting after the sort gives both lists report order. The findings are copied, so `findings`
  // stays complete.
  for (const Finding& finding : findings) {
    (finding.channel == FindingChannel::Advisory ? advisory : strict).push_back(finding);
  }
  strict_findings = std::move(strict);
  advisory_findings = std::move(advisory);
}

std::vector<Finding> CheckResult::filtered_findings(ChannelSelection selection) const {
  // The strict list is only as current as the last `recompute_channels` call.
  return selection == ChannelSelection::All ? findings : strict_findings;
}

void to_json(nlohmann::ordered_json& out, const AnalysisFamilyStats& stats) {
  // The assignment discards whatever `out` held; ordered_json then keeps the keys in insertion
  // order.
  out = nlohmann::ordered_json::object();
  out["documents"] = stats.documents;
  out["parse_failed_documents"] = stats.parse_failed_documents;
  out["parse_issue_count"] = stats.parse_issue_count;
}

void to_json(nlohmann::ordered_json& out, const AnalysisParseStats& stats) {
  out = nlohmann::ordered_json::object();
  out["clausewitz_mainline"] = stats.clausewitz_mainline;
  out["localisation"] = stats.localisation;
  out["csv"] = stats.csv;
  out["json"] = stats.json;
}

void to_json(nlohmann::ordered_json& out, const AnalysisMeta& meta) {
  out = nlohmann::ordered_json::object();
  out["text_documents"] = meta.text_documents;
  out["parsed_files"] = meta.parsed_files;
  out["parse_errors"] = meta.parse_errors;
  out["parse_stats"] = meta.parse_stats;
  out["scopes"] = meta.scopes;
  out["symbol_definitions"] = meta.symbol_definitions;
  out["symbol_references"] = meta.symbol_references;
  out["alias_usages"] = meta.alias_usages;
}

}  // namespace kelm::model::analysis
