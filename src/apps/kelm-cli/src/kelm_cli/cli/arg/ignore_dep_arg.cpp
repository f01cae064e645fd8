/*
 * Turns MOD:DEP text into two trimmed names, or into the reason it was refused.
 */
#include "kelm_cli/cli/arg/ignore_dep_arg.h"

#include "kelm_cli/cli/arg/text.h"

#include <algorithm>

namespace kelm_cli::cli::arg {

std::expected<IgnoreDepArg, std::string> parse_ignore_dep_arg(std::string_view text) {
  // Counting first guarantees that find() below succeeds.
  if (std::count(text.begin(), text.end(), ':') != 1) {
    return std::unexpected(std::string("expected exactly one ':' in MOD:DEP"));
  }
  const std::size_t colon = text.find(':');
  const std::string_view mod = trim_unicode_whitespace(text.substr(0, colon));
  const std::string_view dep = trim_unicode_whitespace(text.substr(colon + 1));
  // Tested after trimming, so `a: ` is refused just like `a:`.
  if (mod.empty() || dep.empty()) {
    return std::unexpected(std::string("MOD and DEP must both be non-empty"));
  }
  return IgnoreDepArg{std::string(mod), std::string(dep)};
}

}  // namespace kelm_cli::cli::arg
