/*
 * Ends `input` with the not-available error, reading neither arguments nor configuration.
 */
#include "cli/handler/input/handle_input.h"

namespace kelm_cli::cli::handler::input {

CommandResult handle_input(const arg::InputArgs&, dispatch::Config) {
  return std::unexpected(not_available("input"));
}

}  // namespace kelm_cli::cli::handler::input
