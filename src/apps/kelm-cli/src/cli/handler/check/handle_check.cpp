#include "cli/handler/check/handle_check.h"

namespace kelm_cli::cli::handler::check {

CommandResult handle_check(const arg::CheckArgs&, dispatch::Config) {
  return std::unexpected(not_available("check"));
}

}  // namespace kelm_cli::cli::handler::check
