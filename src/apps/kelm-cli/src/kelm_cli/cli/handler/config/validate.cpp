#include "kelm_cli/cli/handler/config/validate.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace kelm_cli::cli::handler::config::validate {

// An error fails the command, so that a script can tell a configuration that will not work.
CommandResult handle_validate(const dispatch::Config& config, std::ostream& out) {
  bool failed = false;
  for (const auto& finding : config.validate()) {
    fmt::print(out, "[{}] {} - {}\n", kelm::input::config::level_text(finding.level), finding.key, finding.message);
    failed = failed || finding.level == kelm::input::config::ConfigValidationLevel::Error;
  }
  return failed ? 1 : 0;
}

}  // namespace kelm_cli::cli::handler::config::validate
