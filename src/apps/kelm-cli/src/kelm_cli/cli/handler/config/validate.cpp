#include "kelm_cli/cli/handler/config/validate.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace kelm_cli::cli::handler::config::validate {

CommandResult handle_validate(const dispatch::Config& config, std::ostream& out) {
  for (const auto& finding : config.validate())
    fmt::print(out, "[{}] {} - {}\n", kelm::input::config::level_text(finding.level), finding.key, finding.message);
  return 0;
}

}  // namespace kelm_cli::cli::handler::config::validate
