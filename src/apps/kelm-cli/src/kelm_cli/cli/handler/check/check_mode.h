#pragma once
// Check mode of `check`: the report of one check run, printed or written, and its exit code.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kelm_cli/cli/arg/check_args.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm/input/request/input_request.h"
#include "kelm/input/resolve/folder_dependencies.h"
#include "kelm/model/analysis/check_result.h"

namespace kelm_cli::cli::handler::check {


// A mod directory checked alone: the playset of the folder's dependencies (named by its
// kelm.toml, else by its descriptor, and found as the language server finds them), then the
// directory. A kelm.toml there that lists a playset without the folder is checked whole, as when
// it is named.
struct DirectoryRequest {
  kelm::input::request::InputRequest request;
  std::vector<std::string> dependency_ids;  // the mod ids of the dependencies found
  std::vector<std::string> notes;  // where each dependency was loaded from, or that it was not found
  std::vector<kelm::input::resolve::MissingDependency> missing;  // those found nowhere
};
DirectoryRequest directory_request(const std::filesystem::path& dir, kelm::input::config::Config config);

// Writes the parse-issue report when asked, then the report in the chosen format to `out` or to
// `--output`; returns 1 for fatal errors, 2 for strict findings under `--strict`, else 0.
CommandResult report_check(const arg::CheckArgs& args, const kelm::model::analysis::CheckResult& result,
                           std::ostream& out);

}  // namespace kelm_cli::cli::handler::check
