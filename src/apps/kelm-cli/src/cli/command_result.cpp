/*
 * Formats the error for a command this build lacks, its name in backticks.
 */
#include "cli/command_result.h"

#include <fmt/format.h>

namespace kelm_cli::cli {

CommandError not_available(std::string_view command) {
  return CommandError(fmt::format("`{}` is not available in this build yet", command));
}

}  // namespace kelm_cli::cli
