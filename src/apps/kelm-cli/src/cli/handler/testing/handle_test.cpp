/*
 * Ends `test` with the not-available error, without looking at its arguments.
 */
#include "cli/handler/testing/handle_test.h"

namespace kelm_cli::cli::handler::testing {

CommandResult handle_test(const arg::TestArgs&) {
  return std::unexpected(not_available("test"));
}

}  // namespace kelm_cli::cli::handler::testing
