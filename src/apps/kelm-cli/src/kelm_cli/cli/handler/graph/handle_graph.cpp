/*
 * Turns the parsed `graph` arguments into a graph export and prints where its artifacts went. A
 * module report request is handed over at once; otherwise the semantic mode's option rules are
 * checked, the input source is resolved, the options are translated into the exporter's own types
 * and the export runs. The first step that fails ends the command with its error, so the success
 * line appears only after the export has returned a result.
 */
#include "kelm_cli/cli/handler/graph/handle_graph.h"

#include <iostream>

#include <fmt/format.h>

#include "kelm_cli/cli/handler/graph/module_report_command.h"
#include "kelm_cli/cli/handler/input_source.h"
#include "kelm/graph/export/graph_export_run.h"

namespace kelm_cli::cli::handler::graph {
namespace {

namespace graph_export = kelm::graph::export_;

// Returns the first rule broken, in the order below, or none when the options suit semantic mode.
// A call with neither --family nor a valid scope is thus told about --family only.
std::optional<CommandError> semantic_mode_error(const arg::GraphArgs& args) {
  if (!args.family) return CommandError("semantic graph mode requires --family");
  if (args.root) return CommandError("semantic graph mode does not support --root");
  if (args.scope == arg::GraphScopeArg::Base || args.scope == arg::GraphScopeArg::Mods)
    return CommandError("semantic graph mode currently supports only input/all scope");
  // Both is the one format accepted here, so format_of later passes Both on for every semantic
  // run.
  if (args.format != arg::GraphFormatArg::Both)
    return CommandError("semantic graph mode always writes JSON and HTML; omit --format");
  return std::nullopt;
}

// All leaves the switch for the final return, so the function returns a value on every path while
// each enumerator still has its own case.
graph_export::GraphScope scope_of(arg::GraphScopeArg scope) {
  switch (scope) {
    case arg::GraphScopeArg::Input:
      return graph_export::GraphScope::Input;
    case arg::GraphScopeArg::Base:
      return graph_export::GraphScope::Base;
    case arg::GraphScopeArg::Mods:
      return graph_export::GraphScope::Mods;
    case arg::GraphScopeArg::All:
      break;
  }
  return graph_export::GraphScope::All;
}

graph_export::GraphFormat format_of(arg::GraphFormatArg format) {
  switch (format) {
    case arg::GraphFormatArg::Json:
      return graph_export::GraphFormat::Json;
    case arg::GraphFormatArg::Dot:
      return graph_export::GraphFormat::Dot;
    case arg::GraphFormatArg::Both:
      break;
  }
  return graph_export::GraphFormat::Both;
}

}  // namespace

std::expected<graph_export::GraphRoot, CommandError> parse_graph_root(std::string_view text) {
  // Only the first colon separates: "a:b:c" gives the kind "a" and the name "b:c", while ":b" has
  // an empty kind, which is then looked up like any other.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::unexpected(CommandError("graph root must use <kind:name>"));
  const std::string_view kind = text.substr(0, colon);
  for (const auto k : kelm::model::semantic::kAllSymbolKinds) {
    if (kelm::model::semantic::symbol_kind_text(k) == kind)
      return graph_export::GraphRoot{k, std::string(text.substr(colon + 1))};
  }
  return std::unexpected(CommandError(fmt::format("unsupported graph root kind {}", kind)));
}

CommandResult handle_graph(const arg::GraphArgs& args, dispatch::Config config) {
  // The module report takes none of the options below.
  if (args.modules) return handle_graph_modules(args, std::move(config));
  const bool semantic = args.mode == arg::GraphModeArg::Semantic;
  if (semantic) {
    if (auto error = semantic_mode_error(args)) return std::unexpected(*error);
  }
  // The source is resolved while `config` is still whole; the request below moves it away, so this
  // order must stay.
  auto source = resolve_input_source(args.playset_path, config);
  if (!source) return std::unexpected(CommandError(source.error()));

  graph_export::GraphExportOptions options;
  if (args.root) {
    // A malformed root is reported only after the input has been resolved, so an unusable input is
    // the error shown when both are wrong.
    auto root = parse_graph_root(*args.root);
    if (!root) return std::unexpected(root.error());
    options.root = std::move(*root);
  }
  options.definition_kinds = args.definition_kinds;
  options.family = args.family;
  // The option is negative and the exporter's field positive, hence the negation.
  options.include_base = !args.no_game_base;
  options.mode = semantic ? graph_export::GraphMode::Semantic : graph_export::GraphMode::Calls;
  options.format = format_of(args.format);
  options.scope = scope_of(args.scope);

  kelm::input::request::InputRequest request(std::move(*source), std::move(config));
  auto result = graph_export::run_graph_with_options(std::move(request), args.out, options);
  if (!result) return std::unexpected(CommandError(result.error()));
  std::cout << fmt::format("graph artifacts written to {}\n", result->output_dir.string()) << std::flush;
  return 0;
}

}  // namespace kelm_cli::cli::handler::graph
