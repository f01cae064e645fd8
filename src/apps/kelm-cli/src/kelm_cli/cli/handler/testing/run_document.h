#pragma once
// The run document: the machine-readable record of a finished test run, written as result.json
// and printed with `--format json`. Members follow the records' field order.

#include <expected>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kelm_test/model/session_run.h"
#include "kelm_test/report/report.h"

namespace kelm_cli::cli::handler::testing {

// One game session that ran.
struct SessionResult {
  std::vector<std::string> cases;  // node id texts, in the bundle's order
  std::string launch;              // the program and its arguments, as the runner started them
  kelm_runner::GameExit exit;
};

struct RunDocument {
  std::filesystem::path source_root;
  std::filesystem::path output;
  std::vector<SessionResult> sessions;  // first runs, then isolated reruns
  const kelm_test::report::Report* report = nullptr;
  bool interrupted = false;  // a run the stop flag cut short is no success, whatever ran
};

// The document without a final line feed; fails with "path contains invalid UTF-8 characters"
// when either path is not UTF-8.
std::expected<std::string, std::string> render_run_document(const RunDocument& document);

// The same text and a line feed on `out`.
std::expected<void, std::string> print_run_json(const RunDocument& document, std::ostream& out);

}  // namespace kelm_cli::cli::handler::testing
