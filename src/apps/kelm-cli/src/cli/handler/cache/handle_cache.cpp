/*
 * Ends `cache` with the not-available error, without looking at its arguments.
 */
#include "cli/handler/cache/handle_cache.h"

namespace kelm_cli::cli::handler::cache {

CommandResult handle_cache(const arg::KelmCliCacheArgs&) {
  return std::unexpected(not_available("cache"));
}

}  // namespace kelm_cli::cli::handler::cache
