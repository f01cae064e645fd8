#pragma once
// The findings of one check run, kept once in full and once split by channel, with the
// analysis summary the check pipeline fills.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kelm/model/analysis/finding.h"
#include "kelm/model/semantic/document_family.h"

namespace kelm::model::analysis {

// Parse figures of one document family.
struct AnalysisFamilyStats {
  std::uint64_t documents = 0;
  std::uint64_t parse_failed_documents = 0;
  std::uint64_t parse_issue_count = 0;

  friend bool operator==(const AnalysisFamilyStats&, const AnalysisFamilyStats&) = default;
};

struct AnalysisParseStats {
  AnalysisFamilyStats clausewitz_mainline;
  AnalysisFamilyStats localisation;
  AnalysisFamilyStats csv;
  AnalysisFamilyStats json;

  friend bool operator==(const AnalysisParseStats&, const AnalysisParseStats&) = default;
};

struct AnalysisMeta {
  std::uint64_t text_documents = 0;
  std::uint64_t parsed_files = 0;
  std::uint64_t parse_errors = 0;
  AnalysisParseStats parse_stats;
  std::uint64_t scopes = 0;
  std::uint64_t symbol_definitions = 0;
  std::uint64_t symbol_references = 0;
  std::uint64_t alias_usages = 0;

  friend bool operator==(const AnalysisMeta&, const AnalysisMeta&) = default;
};

// One parse problem of a checked document, as the parse-issue report lists it.
struct ParseIssueRecord {
  semantic::DocumentFamily family = semantic::DocumentFamily::Clausewitz;
  std::string mod_id;
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string message;

  friend bool operator==(const ParseIssueRecord&, const ParseIssueRecord&) = default;
};

// Which findings a run reports: the strict channel only, or all of them.
enum class ChannelSelection : std::uint8_t { Strict, All };

struct CheckResult {
  std::vector<Finding> findings;
  // Derived from `findings` by `recompute_channels`; whoever changes `findings` calls it again.
  std::vector<Finding> strict_findings;
  std::vector<Finding> advisory_findings;
  std::vector<std::string> fatal_errors;
  std::vector<ParseIssueRecord> parse_issue_records;
  AnalysisMeta analysis_meta;

  // Stable-sorts `findings` into report order and rebuilds both channel lists from them.
  void recompute_channels();

  // A copy of `findings` (All) or of `strict_findings` (Strict).
  std::vector<Finding> filtered_findings(ChannelSelection selection) const;

  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

// Objects with the keys in declaration order.
void to_json(nlohmann::ordered_json& out, const AnalysisFamilyStats& stats);
void to_json(nlohmann::ordered_json& out, const AnalysisParseStats& stats);
void to_json(nlohmann::ordered_json& out, const AnalysisMeta& meta);

}  // namespace kelm::model::analysis
