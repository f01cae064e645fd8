/*
 * Builds the JSON record of a run and returns it as text or prints it. Both paths are converted
 * first, so one that is not UTF-8 ends the work before any JSON is built; then come the run's own
 * members, one object per session, and the report's members. The ordered JSON type keeps members
 * as they are added, so moving a statement changes the output.
 */
#include "kelm_cli/cli/handler/testing/run_document.h"

#include <nlohmann/json.hpp>

#include "kelm_cli/cli/handler/testing/json_output.h"
#include "kelm_cli/cli/handler/testing/path_text.h"
#include "kelm_test/model/json_text.h"
#include "kelm_test/report/report_json.h"

namespace kelm_cli::cli::handler::testing {
namespace {

using Json = nlohmann::ordered_json;

// The exit's tag, then the members of its alternative.
void append_exit(Json& out, const kelm_runner::GameExit& exit) {
  // An exit that matches none of the three alternatives below adds only its name. A failure
  // without a code keeps "code" with null.
  out["exit"] = exit.name();
  if (const auto* failed = std::get_if<kelm_runner::GameExit::Failed>(&exit.value)) {
    out["code"] = failed->code ? Json(*failed->code) : Json();
  } else if (const auto* timed_out = std::get_if<kelm_runner::GameExit::TimedOut>(&exit.value)) {
    out["seconds"] = timed_out->seconds;
  } else if (const auto* launch_failed = std::get_if<kelm_runner::GameExit::LaunchFailed>(&exit.value)) {
    out["message"] = launch_failed->message;
  }
}

Json session_json(const SessionResult& session) {
  Json out = Json::object();
  out["cases"] = session.cases;
  out["launch"] = session.launch;
  // Writes into the session object itself, so "exit" and its details stand beside "cases" and
  // "launch" and are not nested.
  append_exit(out, session.exit);
  return out;
}

}  // namespace

std::expected<std::string, std::string> render_run_document(const RunDocument& document) {
  auto source_root = utf8_path_text(document.source_root);
  if (!source_root) return std::unexpected(source_root.error());
  auto output = utf8_path_text(document.output);
  if (!output) return std::unexpected(output.error());
  // The pointer starts out null, so the caller must set it before rendering.
  const kelm_test::report::Report& report = *document.report;

  Json out = Json::object();
  out["source_root"] = *source_root;
  out["output"] = *output;
  out["success"] = !document.interrupted && report.exit_code() == 0;
  out["summary"] = report.summary();
  auto sessions = Json::array();
  for (const SessionResult& session : document.sessions) sessions.push_back(session_json(session));
  out["sessions"] = std::move(sessions);
  kelm_test::report::append_report_members(out, report);
  return kelm_test::model::pretty_json(out);
}

std::expected<void, std::string> print_run_json(const RunDocument& document, std::ostream& out) {
  auto text = render_run_document(document);
  if (!text) return std::unexpected(text.error());
  return print_document(*text, out);
}

}  // namespace kelm_cli::cli::handler::testing
