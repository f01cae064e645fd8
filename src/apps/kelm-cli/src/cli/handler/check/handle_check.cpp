#include "cli/handler/check/handle_check.h"

#include <iostream>

#include "check/run_checks.h"
#include "cli/handler/check/check_mode.h"
#include "cli/handler/check/repair_mode.h"
#include "cli/handler/input_source.h"

namespace kelm_cli::cli::handler::check {
namespace {

// The request of check mode: a mod directory is checked alone, anything else is a playset or
// project source. A named input that cannot be read ends the command before any stage.
std::expected<kelm::input::request::InputRequest, CommandError> check_request(const arg::CheckArgs& args,
                                                                              dispatch::Config config) {
  if (args.playset_path) {
    auto kind = readable_input(*args.playset_path, true);
    if (!kind) return std::unexpected(CommandError(kind.error()));
    if (*kind == InputKind::Directory) return directory_request(*args.playset_path, std::move(config));
  }
  auto source = resolve_input_source(args.playset_path, config);
  if (!source) return std::unexpected(CommandError(source.error()));
  return kelm::input::request::InputRequest(std::move(*source), std::move(config));
}

// A mod directory has no playset document: the findings about its entries (which name the
// document as their file) do not apply.
void drop_playset_document_findings(kelm::model::analysis::CheckResult& result, const std::filesystem::path& dir) {
  std::erase_if(result.findings, [&](const auto& f) { return f.source_file && *f.source_file == dir; });
  result.recompute_channels();
}

}  // namespace

CommandResult handle_check(const arg::CheckArgs& args, dispatch::Config config) {
  if (args.restore) return run_restore_mode(*args.restore, std::cout);
  if (args.fix || args.diff) return run_repair_mode(args, config, std::cout);
  if (args.unsafe_fixes) return std::unexpected(CommandError("--unsafe-fixes applies with --fix or --diff"));
  auto request = check_request(args, std::move(config));
  if (!request) return std::unexpected(request.error());
  kelm::check::CheckOptions options;
  options.analysis_mode = args.analysis_mode == arg::AnalysisModeArg::Basic ? kelm::check::AnalysisMode::Basic
                                                                            : kelm::check::AnalysisMode::Semantic;
  options.all_channels = args.channel == arg::ChannelArg::All;
  options.include_game_base = !args.no_game_base;
  auto result = kelm::check::run_checks_with_options(*request, options);
  if (request->playset_override) drop_playset_document_findings(result, request->source.path());
  return report_check(args, result, std::cout);
}

}  // namespace kelm_cli::cli::handler::check
