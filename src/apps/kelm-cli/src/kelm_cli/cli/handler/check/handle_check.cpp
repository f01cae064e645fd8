#include "kelm_cli/cli/handler/check/handle_check.h"

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "kelm/check/held_back_findings.h"
#include "kelm/check/run_checks.h"
#include "kelm_cli/cli/handler/check/check_mode.h"
#include "kelm_cli/cli/handler/check/repair_mode.h"
#include "kelm_cli/cli/handler/input_source.h"
#include "kelm_cli/cli/handler/output_file.h"
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/project/project.h"

namespace kelm_cli::cli::handler::check {
namespace {

// The request of check mode: a mod directory is checked with its dependencies, anything else is
// a playset or project source. A named input that cannot be read ends the command before any
// stage.
std::expected<DirectoryRequest, CommandError> check_request(const arg::CheckArgs& args, dispatch::Config config) {
  if (args.playset_path) {
    auto kind = readable_input(*args.playset_path, true);
    if (!kind) return std::unexpected(CommandError(kind.error()));
    if (*kind == InputKind::Directory) return directory_request(*args.playset_path, std::move(config));
  }
  auto source = resolve_input_source(args.playset_path, config);
  if (!source) return std::unexpected(CommandError(source.error()));
  return DirectoryRequest{kelm::input::request::InputRequest(std::move(*source), std::move(config)), {}, {}, {}};
}

// The game and a directory's dependencies are read for what they define, not reported on: the
// findings in their files are not the modder's to fix, as in the editor. With a dependency
// missing, what it may define or cause is unknown, so those findings are held back.
void keep_directory_findings(kelm::model::analysis::CheckResult& result, const DirectoryRequest& directory) {
  const std::string& own = directory.request.playset_override->name;
  const auto of_dependency = [&](std::string_view mod_id) {
    return std::ranges::find(directory.dependency_ids, mod_id) != directory.dependency_ids.end();
  };
  std::erase_if(result.findings, [&](const auto& f) {
    return (f.path && f.mod_id && *f.mod_id != own) ||
           (!directory.missing.empty() && kelm::check::missing_dependency_may_cause(f.rule_id));
  });
  std::erase_if(result.parse_issue_records, [&](const auto& issue) { return of_dependency(issue.mod_id); });
  result.recompute_channels();
}

// A mod directory has no playset document: the findings about its entries (which name the
// document as their file) do not apply.
void drop_playset_document_findings(kelm::model::analysis::CheckResult& result, const std::filesystem::path& dir) {
  std::erase_if(result.findings, [&](const auto& f) { return f.source_file && *f.source_file == dir; });
  result.recompute_channels();
}

// A parse issue in a checked mod is the modder's to fix: it is reported as a finding of the
// strict channel (so that --strict fails on it), with its file and line. The base game's own
// issues stay counted in the analysis line only.
void add_parse_issue_findings(kelm::model::analysis::CheckResult& result) {
  static const std::string base_prefix = kelm::game::eu4::base::snapshot::base_game_mod_id("");
  for (const auto& issue : result.parse_issue_records) {
    if (issue.mod_id.starts_with(base_prefix)) continue;
    kelm::model::analysis::Finding finding;
    finding.rule_id = "parse-issue";
    finding.severity = kelm::model::analysis::Severity::Error;
    finding.channel = kelm::model::analysis::FindingChannel::Strict;
    finding.message = fmt::format("cannot be read as written: {}", issue.message);
    finding.mod_id = issue.mod_id;
    finding.path = issue.path;
    finding.line = issue.line;
    finding.column = issue.column;
    finding.confidence = 1.0F;
    result.findings.push_back(std::move(finding));
  }
  result.recompute_channels();
}

}  // namespace

CommandResult handle_check(const arg::CheckArgs& args, dispatch::Config config) {
  // A project file named on the command line is read whatever the mode: one that is missing or
  // does not parse ends the command, rather than being passed over.
  if (args.config) {
    if (auto readable = readable_input(*args.config, false); !readable) return std::unexpected(CommandError(readable.error()));
    if (auto project = kelm::project::Project::load_from_path(*args.config); !project)
      return std::unexpected(CommandError(project.error().display()));
  }
  if (args.restore) return run_restore_mode(*args.restore, std::cout);
  if (args.fix || args.diff) return run_repair_mode(args, config, std::cout);
  if (args.unsafe_fixes) return std::unexpected(CommandError("--unsafe-fixes applies with --fix or --diff"));
  for (const auto& [file, option] : {std::pair{args.output, "--output"}, std::pair{args.parse_issue_report, "--parse-issue-report"}}) {
    if (!file) continue;
    if (auto writable = check_output_file(*file, option); !writable) return std::unexpected(CommandError(writable.error()));
  }
  auto directory = check_request(args, std::move(config));
  if (!directory) return std::unexpected(directory.error());
  for (const std::string& note : directory->notes) std::cerr << "kelm check: " << note << '\n';
  const auto* request = &directory->request;
  kelm::check::CheckOptions options;
  options.analysis_mode = args.analysis_mode == arg::AnalysisModeArg::Basic ? kelm::check::AnalysisMode::Basic
                                                                            : kelm::check::AnalysisMode::Semantic;
  options.all_channels = args.channel == arg::ChannelArg::All;
  options.include_game_base = !args.no_game_base;
  auto result = kelm::check::run_checks_with_options(*request, options);
  if (request->playset_override) {
    drop_playset_document_findings(result, request->source.path());
    keep_directory_findings(result, *directory);
  }
  add_parse_issue_findings(result);
  return report_check(args, result, std::cout);
}

}  // namespace kelm_cli::cli::handler::check
