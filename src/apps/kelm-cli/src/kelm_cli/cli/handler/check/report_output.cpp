/*
 * Turns check results and parse issues into indented JSON text. Both writers use ordered_json, so
 * keys appear in the order they are assigned, and both replace invalid UTF-8 in strings instead of
 * throwing.
 */
#include "kelm_cli/cli/handler/check/report_output.h"

#include <nlohmann/json.hpp>

namespace kelm_cli::cli::handler::check {

using kelm::model::analysis::CheckResult;
using kelm::model::analysis::InvalidUtf8Path;
using kelm::model::analysis::ParseIssueRecord;

// The assignments convert the report's records to JSON, and a source path that is not UTF-8
// surfaces there as InvalidUtf8Path; the catch turns it into the error value.
std::expected<std::string, std::string> check_report_json(const CheckResult& report) {
  try {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["findings"] = report.findings;
    doc["strict_findings"] = report.strict_findings;
    doc["advisory_findings"] = report.advisory_findings;
    doc["fatal_errors"] = report.fatal_errors;
    doc["analysis_meta"] = report.analysis_meta;
    // With the replace handler, a bad byte in a string becomes U+FFFD; the default strict handler
    // would throw from dump().
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const InvalidUtf8Path& error) {
    return std::unexpected(std::string(error.what()));
  }
}

namespace {

std::string_view family_json_name(kelm::model::semantic::DocumentFamily family) {
  switch (family) {
    case kelm::model::semantic::DocumentFamily::Clausewitz: return "clausewitz";
    case kelm::model::semantic::DocumentFamily::Localisation: return "localisation";
    case kelm::model::semantic::DocumentFamily::Csv: return "csv";
    case kelm::model::semantic::DocumentFamily::Json: return "json";
  }
  // Reached only for a value outside the four enumerators.
  return "clausewitz";
}

}  // namespace

std::string parse_issue_report_json(std::span<const ParseIssueRecord> records) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::array();
  for (const ParseIssueRecord& record : records) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["family"] = family_json_name(record.family);
    entry["mod_id"] = record.mod_id;
    entry["path"] = record.path;
    entry["line"] = record.line;
    entry["column"] = record.column;
    entry["message"] = record.message;
    doc.push_back(std::move(entry));
  }
  // Texts of mod files may hold bytes that are not UTF-8; they are shown, not refused.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kelm_cli::cli::handler::check
