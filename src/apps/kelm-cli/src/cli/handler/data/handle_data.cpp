/*
 * Ends `data` with the not-available error, whatever its arguments hold.
 */
#include "cli/handler/data/handle_data.h"

namespace kelm_cli::cli::handler::data {

CommandResult handle_data(const arg::DataArgs&, dispatch::Config) {
  return std::unexpected(not_available("data"));
}

}  // namespace kelm_cli::cli::handler::data
