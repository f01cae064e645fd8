/*
 * Covers both ends of a check run. Before it, directory_request turns a mod folder and its
 * dependencies into a playset held in memory, or into a project request when the folder's
 * configuration leads to a playset. After it, report_check writes the optional parse-issue report,
 * renders a copy of the result narrowed to the chosen channel, and takes the exit code from the
 * result as it came in.
 */
#include "kelm_cli/cli/handler/check/check_mode.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "kelm_cli/cli/handler/check/report_output.h"
#include "kelm/game/eu4/analysis/report/render_text.h"
#include "kelm/input/resolve/folder_dependencies.h"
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
  // Works on a copy, so the caller's result keeps the findings and advisories that the report
  // leaves out.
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

// The order matters: a fatal error or unreadable input gives 1 even under `--strict`, and 2 is
// left for strict findings in a check that did run.
int exit_code(const CheckResult& result, bool strict) {
  if (!result.fatal_errors.empty() || input_unreadable(result)) return 1;
  if (strict && !result.strict_findings.empty()) return 2;
  return 0;
}

}  // namespace

// When the dependency lookup yields a playset, the request returns without a playset_override.
// handle_check takes a set override as the sign of a folder checked alone and then drops findings
// outside it, so the early return must leave it unset.
DirectoryRequest directory_request(const std::filesystem::path& dir, kelm::input::config::Config config) {
  using kelm::input::request::InputSource;
  auto dependencies = kelm::input::resolve::folder_dependencies(dir, config);
  if (dependencies.playset)
    return DirectoryRequest{kelm::input::request::InputRequest(InputSource{InputSource::Project{*dependencies.playset}},
                                                               std::move(dependencies.config)),
                            {}, {}, {}};
  kelm::input::request::InputRequest request(InputSource{InputSource::Playset{dir}}, std::move(dependencies.config));
  DirectoryRequest out{std::move(request), {}, {}, std::move(dependencies.missing)};
  std::vector<kelm::playset::PlaysetMod> mods;
  std::set<std::string> taken;
  // Appends one enabled mod and returns the id it was given. Its position is the number of mods
  // added before it, so the order of the calls is the order of the playset. Without a name, the id
  // serves as one.
  const auto add = [&](const std::filesystem::path& root, const std::string* name) {
    kelm::playset::PlaysetMod mod;
    mod.position = mods.size();
    // Two mods in folders of one name keep the ids every later stage keys them by apart.
    std::string id = kelm::repair::directory_mod_id(root);
    // Three folders that all yield the id "m" become "m", "m-2" and "m-3". The suffix is put on
    // the plain id each time, not on the previous attempt.
    for (std::size_t n = 2; taken.contains(id); ++n) id = fmt::format("{}-{}", kelm::repair::directory_mod_id(root), n);
    taken.insert(id);
    mod.id = id;
    mod.name = name ? *name : id;
    mod.path = root;
    mod.enabled = true;
    mods.push_back(std::move(mod));
    return id;
  };
  // Called once on either side of adding the folder itself: with A marked to come before it and B
  // after, the positions are A 0, folder 1, B 2.
  const auto add_dependencies = [&](bool after_folder) {
    for (const auto& dependency : dependencies.found) {
      if (dependency.after_folder != after_folder) continue;
      out.dependency_ids.push_back(add(dependency.root, &dependency.name));
      out.notes.push_back(kelm::input::resolve::found_dependency_text(dependency));
    }
  };
  add_dependencies(false);
  const std::string own = add(dir, nullptr);
  add_dependencies(true);
  for (const auto& missing : out.missing)
    if (missing.listed_in)
      out.notes.push_back(fmt::format("{} lists `{}`, which is not found: what it may define or cause is not reported",
                                       missing.listed_in->string(), missing.name));
  // The playset is named by the folder's own mod id, suffix included. handle_check compares the
  // mod ids of findings with this name to tell the folder's findings from those of its
  // dependencies, so another name here would make it drop the folder's own.
  out.request.playset_override = kelm::playset::Playset{own, std::move(mods)};
  return out;
}

// The parse-issue report is written first and holds the records whatever the channel. If that
// write fails, the main report is not produced.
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
  // With `--output`, the report goes to the file and `out` gets just the line saying where; a
  // failed write returns an error in place of an exit code.
  if (args.output) {
    if (auto w = write_file(*args.output, rendered); !w) return std::unexpected(w.error());
    out << "check result written to: " << args.output->string() << '\n';
  } else {
    out << rendered << '\n';
  }
  return exit_code(result, args.strict);
}

}  // namespace kelm_cli::cli::handler::check
