// The check JSON document, written from results made here.
#include "kelm_cli/cli/handler/check/report_output.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelm_cli::cli::handler::check {
namespace {

using kelm::model::analysis::CheckResult;
using kelm::model::analysis::Finding;
using kelm::model::analysis::FindingChannel;
using kelm::model::analysis::Severity;

// Compares the text of check_report_json character by character with literals, on results filled
// in by hand, so field order, indentation and null handling are all fixed. This constant is the
// tail shared by both full comparisons: the metadata of a default result plus the closing brace of
// the document.
constexpr const char* kEmptyMeta = R"(  "analysis_meta": {
    "text_documents": 0,
    "parsed_files": 0,
    "parse_errors": 0,
    "parse_stats": {
      "clausewitz_mainline": {
        "documents": 0,
        "parse_failed_documents": 0,
        "parse_issue_count": 0
      },
      "localisation": {
        "documents": 0,
        "parse_failed_documents": 0,
        "parse_issue_count": 0
      },
      "csv": {
        "documents": 0,
        "parse_failed_documents": 0,
        "parse_issue_count": 0
      },
      "json": {
        "documents": 0,
        "parse_failed_documents": 0,
        "parse_issue_count": 0
      }
    },
    "scopes": 0,
    "symbol_definitions": 0,
    "symbol_references": 0,
    "alias_usages": 0
  }
})";

TEST(CheckReportJson, EmptyResultKeepsEveryListAndNoFinalLineFeed) {
  const auto json = check_report_json(CheckResult{});
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json, std::string("{\n  \"findings\": [],\n  \"strict_findings\": [],\n  \"advisory_findings\": [],\n"
                               "  \"fatal_errors\": [],\n") +
                       kEmptyMeta);
}

TEST(CheckReportJson, AdvisoryInfoFindingWithNullsAndNonFiniteConfidence) {
  Finding f;
  f.rule_id = "r";
  f.severity = Severity::Info;
  f.channel = FindingChannel::Advisory;
  f.message = "m \"quoted\"";
  // JSON has no number for infinity, so the value is written as null, just like the optional
  // fields left unset.
  f.confidence = std::numeric_limits<float>::infinity();
  CheckResult result;
  result.findings = {f};
  // The lists are filled directly and written as they stand; strict_findings stays empty because
  // nothing was put into it.
  result.advisory_findings = {f};
  result.fatal_errors = {"boom"};
  const auto json = check_report_json(result);
  ASSERT_TRUE(json.has_value());
  // The first line carries no indentation, since the expected text adds four spaces before each of
  // the two copies.
  const std::string object = R"({
      "rule_id": "r",
      "severity": "Info",
      "channel": "Advisory",
      "message": "m \"quoted\"",
      "mod_id": null,
      "path": null,
      "evidence": null,
      "line": null,
      "column": null,
      "confidence": null
    })";
  EXPECT_EQ(*json, "{\n  \"findings\": [\n    " + object + "\n  ],\n  \"strict_findings\": [],\n"
                   "  \"advisory_findings\": [\n    " + object + "\n  ],\n  \"fatal_errors\": [\n    \"boom\"\n  ],\n" +
                   kEmptyMeta);
}

TEST(CheckReportJson, SourceFileThatIsNotUtf8FailsTheWholeDocument) {
  Finding f;
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" is no continuation byte. One such path, even in
  // the advisory list alone, gives an error instead of a document.
  f.source_file = std::filesystem::path("/mods/\xC3(.txt");
  CheckResult result;
  result.advisory_findings = {f};
  EXPECT_EQ(check_report_json(result).error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace kelm_cli::cli::handler::check
