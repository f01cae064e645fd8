/*
 * Turns the summary, the environment and the report's lists into ordered JSON. Members keep the
 * order in which they are first assigned, so moving a statement moves its member in the document.
 * The not-run entries are converted by the overload declared in plan_json.h, which the library
 * finds by argument type.
 */
#include "kelm_test/report/report_json.h"

#include <nlohmann/json.hpp>

#include "kelm_test/model/model_json.h"
#include "kelm_test/plan/plan_json.h"

namespace kelm_test::report {
namespace {

// A default-constructed JSON value is null, which keeps an unset text apart from an empty one.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const Summary& summary) {
  out = nlohmann::ordered_json::object();
  out["passed"] = summary.passed;
  out["smoke"] = summary.smoke;
  out["xfailed"] = summary.xfailed;
  out["xpassed"] = summary.xpassed;
  out["failed"] = summary.failed;
  out["setup_error"] = summary.setup_error;
  out["incomplete"] = summary.incomplete;
  out["protocol_error"] = summary.protocol_error;
  out["runtime_error"] = summary.runtime_error;
  out["skipped"] = summary.skipped;
  out["ignored"] = summary.ignored;
  out["deselected"] = summary.deselected;
  out["wall_ms"] = summary.wall_ms;
}

void to_json(nlohmann::ordered_json& out, const Environment& environment) {
  out = nlohmann::ordered_json::object();
  out["game_version"] = text_or_null(environment.game_version);
  // An empty list is written as [], not as null.
  out["dlc"] = environment.dlc;
  out["mods"] = environment.mods;
  out["runner"] = text_or_null(environment.runner);
}

// The target is not reset here, unlike in the overloads above, so members already in the document
// stay in front.
void append_report_members(nlohmann::ordered_json& document, const Report& report) {
  document["run_id"] = report.run_id.display();
  document["results"] = report.results;
  document["not_run"] = report.not_run;
  document["environment"] = report.environment;
}

}  // namespace kelm_test::report
