#include "kelm_cli/cli/handler/check/check_mode.h"

#include <algorithm>

#include "kelm_cli/cli/handler/check/report_output.h"
#include "kelm/game/eu4/analysis/report/render_text.h"
#include "kelm/platform/fs/output_file.h"
#include "kelm/repair/plan_repairs.h"

namespace kelm_cli::cli::handler::check {
namespace {

using kelm::model::analysis::ChannelSelection;
using kelm::model::analysis::CheckResult;

std::expected<void, CommandError> write_file(const std::filesystem::path& path, std::string_view text) {
  if (auto written = kelm::platform::fs::write_output_file(path, text); !written) {
    return std::unexpected(CommandError(written.error().display()));
  }
  return {};
}

// The result as the report shows it: findings of the chosen channel, and no advisory list for
// the strict channel; the strict list and the fatal errors stay whole.
CheckResult filtered_report(const CheckResult& result, ChannelSelection channel) {
  CheckResult report = result;
  report.findings = result.filtered_findings(channel);
  if (channel == ChannelSelection::Strict) report.advisory_findings.clear();
  return report;
}

// An input file that could not be read means nothing was checked: that fails whatever the channel.
bool input_unreadable(const CheckResult& result) {
  return std::ranges::any_of(result.strict_findings,
                             [](const auto& finding) { return finding.rule_id == "playset-parse-error"; });
}

int exit_code(const CheckResult& result, bool strict) {
  if (!result.fatal_errors.empty() || input_unreadable(result)) return 1;
  if (strict && !result.strict_findings.empty()) return 2;
  return 0;
}

}  // namespace

kelm::input::request::InputRequest directory_request(const std::filesystem::path& dir,
                                                      kelm::input::config::Config config) {
  using kelm::input::request::InputSource;
  kelm::input::request::InputRequest request(InputSource{InputSource::Playset{dir}}, std::move(config));
  kelm::playset::PlaysetMod mod;
  mod.position = 0;
  mod.id = kelm::repair::directory_mod_id(dir);
  mod.name = mod.id;
  mod.path = dir;
  request.playset_override = kelm::playset::Playset{*mod.id, {std::move(mod)}};
  return request;
}

CommandResult report_check(const arg::CheckArgs& args, const CheckResult& result, std::ostream& out) {
  if (args.parse_issue_report) {
    if (auto w = write_file(*args.parse_issue_report, parse_issue_report_json(result.parse_issue_records)); !w) {
      return std::unexpected(w.error());
    }
  }
  const ChannelSelection channel =
      args.channel == arg::ChannelArg::Strict ? ChannelSelection::Strict : ChannelSelection::All;
  const CheckResult report = filtered_report(result, channel);
  std::string rendered;
  if (args.format == arg::OutputFormatArg::Json) {
    auto json = check_report_json(report);
    if (!json) return std::unexpected(CommandError(json.error()));
    rendered = std::move(*json);
  } else {
    rendered = kelm::game::eu4::analysis::report::render_text(report, !args.no_color,
                                                              channel == ChannelSelection::All);
  }
  if (args.output) {
    if (auto w = write_file(*args.output, rendered); !w) return std::unexpected(w.error());
    out << "check result written to: " << args.output->string() << '\n';
  } else {
    out << rendered << '\n';
  }
  return exit_code(result, args.strict);
}

}  // namespace kelm_cli::cli::handler::check
