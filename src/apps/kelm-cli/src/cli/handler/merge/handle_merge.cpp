/*
 * Ends `merge` with the not-available error, reading neither arguments nor configuration.
 */
#include "cli/handler/merge/handle_merge.h"

namespace kelm_cli::cli::handler::merge {

CommandResult handle_merge(const arg::MergeArgs&, dispatch::Config) {
  return std::unexpected(not_available("merge"));
}

}  // namespace kelm_cli::cli::handler::merge
