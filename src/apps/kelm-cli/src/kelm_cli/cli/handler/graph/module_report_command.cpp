/*
 * Builds the module report of the resolved input, adds the edges of an earlier merge trace when
 * there is one, and writes the result as JSON below the output directory. The report is computed
 * first, the trace read second, and only then is the directory created and the file written. Each
 * step hands its error back as the command's error.
 */
#include "kelm_cli/cli/handler/graph/module_report_command.h"

#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "kelm_cli/cli/handler/input_source.h"
#include "kelm/graph/modules/module_report_run.h"
#include "kelm/graph/modules/report/module_report.h"
#include "kelm/merge/output/merge_trace_sidecar.h"
#include "kelm/platform/fs/file.h"

namespace kelm_cli::cli::handler::graph {
namespace {

// The clustering stops after this many passes even when labels still move.
constexpr std::uint32_t kModulePasses = 20;

}  // namespace

// The two layers tell three outcomes apart: an error for a trace that is there but unusable, an
// empty optional for no trace, and a list, possibly empty, for one that was read.
std::expected<std::optional<std::vector<kelm::model::merge::MergeTraceEdge>>, std::string> read_trace_edges(
    const std::filesystem::path& out) {
  const std::filesystem::path path = out / ".kelm" / "kelm-merge-trace.json";
  std::error_code ec;
  // The error_code overload does not throw; a path whose status cannot be determined counts as no
  // trace.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto text = kelm::platform::fs::read_file_text(path);
  if (!text) return std::unexpected(text.error().display());
  const auto trace = kelm::merge::output::read_merge_trace(*text);
  if (!trace) return std::unexpected(fmt::format("{}: {}", path.string(), trace.error().display()));
  return kelm::graph::modules::report::merge_trace_edges_from_trace(*trace);
}

CommandResult handle_graph_modules(const arg::GraphArgs& args, dispatch::Config config) {
  auto source = resolve_input_source(args.playset_path, config);
  if (!source) return std::unexpected(CommandError(source.error()));
  const kelm::input::request::InputRequest request(std::move(*source), std::move(config));
  auto report = kelm::graph::modules::run_module_report_for_request(request, !args.no_game_base, kModulePasses);
  if (!report) return std::unexpected(CommandError(report.error()));

  // The trace is read before anything is written, so a bad one leaves no report behind.
  auto edges = read_trace_edges(args.out);
  if (!edges) return std::unexpected(CommandError(edges.error()));
  // The first dereference opens the expected, the second the optional; without a trace the report
  // keeps the edges it came with.
  if (*edges) report->merge_trace_edges = std::move(**edges);

  const std::filesystem::path directory = args.out / ".kelm";
  std::error_code ec;
  // A directory that already exists is no error here, so a repeated run passes.
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected(CommandError(fmt::format("cannot create {}: {}", directory.string(), ec.message())));
  const std::filesystem::path path = directory / "module-report.json";
  if (auto written = kelm::graph::modules::report::write_module_report(path, *report); !written)
    return std::unexpected(CommandError(written.error()));
  std::cout << fmt::format("module report written to {}\n", path.string()) << std::flush;
  return 0;
}

}  // namespace kelm_cli::cli::handler::graph
