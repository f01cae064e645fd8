/*
 * Serialises a check result to JSON and turns the path exception into an error value.
 */
#include "cli/handler/check/report_output.h"

#include <nlohmann/json.hpp>

namespace kelm_cli::cli::handler::check {

using kelm::model::analysis::CheckResult;
using kelm::model::analysis::InvalidUtf8Path;

std::expected<std::string, std::string> check_report_json(const CheckResult& report) {
  try {
    // An ordered object keeps its keys as inserted, so the assignments below fix the order in the
    // output.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["findings"] = report.findings;
    doc["strict_findings"] = report.strict_findings;
    doc["advisory_findings"] = report.advisory_findings;
    doc["fatal_errors"] = report.fatal_errors;
    doc["analysis_meta"] = report.analysis_meta;
    // The replace handler puts U+FFFD for invalid UTF-8 in strings, where the default handler
    // would throw.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const InvalidUtf8Path& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace kelm_cli::cli::handler::check
