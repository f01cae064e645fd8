/*
 * Resolves the playset input, runs the simplification on it and reports the result. Warnings go to
 * standard error and the one summary line to standard output, so the summary can be read by a
 * script on its own.
 */
#include "kelm_cli/cli/handler/simplify/handle_simplify.h"

#include <fmt/format.h>

#include <iostream>

#include "kelm_cli/cli/handler/input_source.h"
#include "kelm/merge/simplify/run_simplify.h"

namespace kelm_cli::cli::handler::simplify {

CommandResult handle_simplify(const arg::SimplifyArgs& args, dispatch::Config config) {
  auto source = resolve_input_source(args.playset_path, config);
  if (!source) return std::unexpected(CommandError(source.error()));
  // Takes over config, so the input source has to be resolved from it beforehand.
  const kelm::input::request::InputRequest request(std::move(*source), std::move(config));
  const kelm::merge::simplify::SimplifyOptions options{args.target, args.out, args.no_game_base};
  auto outcome = kelm::merge::simplify::run_simplify_with_options(request, options);
  if (!outcome) return std::unexpected(CommandError(outcome.error()));
  // Warnings do not affect the exit code, which is 0 whenever the simplification gives a result.
  for (const auto& warning : outcome->warnings) std::cerr << warning << '\n';
  std::cout << fmt::format("simplify complete: target_root={} removed_definitions={} removed_files={} report={}\n",
                           outcome->output_dir.native(), outcome->removed_definitions, outcome->removed_files,
                           outcome->report_path.native());
  return 0;
}

}  // namespace kelm_cli::cli::handler::simplify
