/*
 * Picks the `config` subcommand from the variant in the arguments and runs it on standard output;
 * whatever is neither set nor show is validated.
 */
#include "kelm_cli/cli/handler/config/handle_config.h"

#include "kelm_cli/cli/handler/config/validate.h"

#include <iostream>

namespace kelm_cli::cli::handler::config {

CommandResult handle_config(const arg::ConfigArgs& args, dispatch::Config& config, const std::filesystem::path& config_path) {
  // A starting value only: each of the three branches below assigns the result.
  CommandResult result = std::unexpected(CommandError(""));
  if (const auto* set = std::get_if<arg::SetConfigArgs>(&args.command)) {
    result = handle_set(*set, config, config_path, std::cout);
  } else if (const auto* show = std::get_if<arg::ShowConfigArgs>(&args.command)) {
    result = handle_show(config, show->json, std::cout);
  } else {
    result = validate::handle_validate(config, std::cout);
  }
  std::cout.flush();
  return result;
}

}  // namespace kelm_cli::cli::handler::config
