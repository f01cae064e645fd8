/*
 * Turns the parsed `merge` arguments into the request and options that the analysis runs on. The
 * input is either the current playset, less the `--exclude` mods, or the source named on the
 * command line. That source decides which project is loaded, and the project in turn supplies
 * overrides and feeds the fingerprint, so the steps in prepare_merge run in this order. Next it
 * chooses how conflicts are asked about, which also settles whether answers have a file to be kept
 * in. The first failure ends the preparation with its message.
 */
#include "kelm_cli/cli/handler/merge/prepare_merge.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "kelm_cli/cli/handler/input/repair_candidates.h"
#include "kelm_cli/cli/handler/merge/playset_fingerprint.h"
#include "kelm/merge/analyze/merge_workers.h"
#include "kelm/merge/resolution/interactive_cli_handler.h"
#include "kelm/project/project.h"
#include "kelm_cli/tui/conflict_handler/interactive_tui_handler.h"
#include "kelm/util/ascii.h"

namespace kelm_cli::cli::handler::merge {
namespace {

using kelm::input::request::InputRequest;
using kelm::input::request::InputSource;

constexpr std::string_view kPromptHint =
    "[kelm] interactive mode: simple prompt will appear for unresolved conflicts. Press q to abort, d to defer.";
constexpr std::string_view kDialogHint =
    "[kelm] interactive mode: terminal dialog will appear for unresolved conflicts. Press q to abort, d to defer.";

std::string names_no_mod(std::string_view value) {
  return fmt::format("`--exclude {}` names no mod of the current EU4 playset; see `kelm input inspect`", value);
}

// `excluded_any` travels with the request because prepare_merge leaves the fingerprint unset for a
// run with exclusions.
struct PreparedInput {
  InputRequest request;
  bool excluded_any = false;
};

// The inspection reads the user configuration itself.
std::expected<PreparedInput, std::string> current_playset_input(
    const arg::MergeArgs& args, std::optional<kelm::input::inspect::CurrentEu4Input> inspection) {
  if (!inspection) inspection = kelm::input::inspect::inspect_current_eu4_input();
  // Copied out because the inspection is moved from below, while the message still needs the
  // total. Without a detected playset the list stays empty, so any `--exclude` value is then
  // refused as naming no mod.
  std::vector<kelm::input::inspect::DetectedPlaysetMod> mods;
  if (inspection->playset) mods = inspection->playset->mods;
  auto excluded = excluded_positions(args.exclude, mods);
  if (!excluded) return std::unexpected(excluded.error());
  auto prepared = std::move(*inspection).prepare_excluding(*excluded, !args.no_game_base);
  if (!prepared) return std::unexpected(prepared.error());
  if (prepared->omitted && !prepared->omitted->empty()) {
    // With 40 mods in the playset and 3 omitted, the message reads `analyzing 37 of 40 playset
    // mods` and then lists the 3 with their reasons.
    const std::size_t omitted = prepared->omitted->size();
    std::string text = fmt::format("[kelm] analyzing {} of {} playset mods; excluded:\n", mods.size() - omitted,
                                   mods.size());
    for (const auto& mod : *prepared->omitted)
      text += fmt::format("  #{} {} {} ({})\n", mod.position, mod.id, mod.name, mod.reason);
    std::cerr << text << std::flush;
  }
  return PreparedInput{std::move(prepared->request), !args.exclude.empty()};
}

// A file given by `--config`, or a source that is itself a project, is loaded directly, with
// `--config` winning when both are present. Otherwise the project is looked for in the folder that
// holds the playset file.
std::expected<kelm::project::Project, std::string> load_project(const arg::MergeArgs& args, const InputSource& source) {
  if (args.config || source.is_project()) {
    auto project = kelm::project::Project::load_from_path(args.config ? *args.config : source.path());
    if (!project) return std::unexpected(project.error().display());
    return std::move(*project);
  }
  std::filesystem::path dir = source.path().parent_path();
  // A bare file name such as `dlc_load.json` has an empty parent path, which stands for the
  // working directory.
  if (dir.empty()) dir = ".";
  auto load = kelm::project::Project::try_load(dir);
  if (!load) return std::unexpected(load.error().display());
  return std::move(load->project);
}

}  // namespace

// Resolves each value to a playset position. Two values that designate the same mod collapse into
// one entry of the set, and the first value that matches nothing fails the whole call.
std::expected<std::set<std::uint64_t>, std::string> excluded_positions(
    std::span<const std::string> values, std::span<const kelm::input::inspect::DetectedPlaysetMod> mods) {
  std::set<std::uint64_t> positions;
  for (const std::string& value : values) {
    const kelm::input::inspect::DetectedPlaysetMod* named = input::designated_mod(value, mods);
    if (!named) return std::unexpected(names_no_mod(value));
    positions.insert(named->position);
  }
  return positions;
}

// Picks the file in which answers to conflict questions are kept: `--config`, then a project
// source, then an existing `kelm.toml` in the working directory, then `kelm.toml` beside the
// playset. The last is returned without checking that it exists.
std::filesystem::path project_config_path(const arg::MergeArgs& args, const InputSource& source) {
  if (args.config) return *args.config;
  if (source.is_project()) return source.path();
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (!ec && std::filesystem::is_regular_file(cwd / "kelm.toml", ec)) return cwd / "kelm.toml";
  const std::filesystem::path dir = source.path().parent_path();
  return (dir.empty() ? std::filesystem::path(".") : dir) / "kelm.toml";
}

// The order of the tests is the precedence: a run that must not ask wins over `--cli-prompt`, and
// `--cli-prompt` is honoured even when the streams are not terminals. Only the dialog depends on
// them.
ConflictPrompt choose_conflict_prompt(const arg::MergeArgs& args, bool stdin_and_stdout_are_terminals) {
  // --confirm promises a run without questions: open conflicts keep the playset's version.
  if (args.non_interactive || args.confirm) return ConflictPrompt::None;
  if (args.cli_prompt) return ConflictPrompt::SimplePrompt;
  if (stdin_and_stdout_are_terminals) return ConflictPrompt::TerminalDialog;
  return ConflictPrompt::None;
}

std::expected<PreparedMerge, std::string> prepare_merge(const arg::MergeArgs& args, kelm::input::config::Config config,
                                                        std::optional<kelm::input::inspect::CurrentEu4Input> inspection) {
  std::optional<PreparedInput> input;
  // Without a named source the current playset is used, and `config` goes unused on that path;
  // with one, `inspection` is ignored.
  if (!args.playset_path) {
    auto current = current_playset_input(args, std::move(inspection));
    if (!current) return std::unexpected(current.error());
    input = std::move(*current);
  } else {
    if (!args.exclude.empty())
      return std::unexpected("`--exclude` selects mods of the current EU4 playset; omit INPUT_SOURCE");
    input = PreparedInput{InputRequest(InputSource::from_path(*args.playset_path), std::move(config)), false};
  }
  // Refers into `input`, and the return statement moves the request out of it, so whatever reads
  // the source has to run before that.
  InputRequest& request = input->request;

  const auto project = load_project(args, request.source);
  if (!project) return std::unexpected(project.error());

  kelm::merge::analyze::MergeOptions options;
  options.output_dir = args.out;
  if (!input->excluded_any) options.playset_fingerprint = playset_fingerprint(request, *project);
  // Project overrides come first and command-line edges after them, each tagged with its origin.
  for (const auto& entry : project->overrides) options.dep_overrides.push_back(kelm::project::AppliedDepOverride::config(entry));
  for (const auto& edge : args.ignore_dep)
    options.dep_overrides.push_back({edge.mod, edge.dep, kelm::project::DepOverrideSource::Cli});
  // Stays unset for a playset input without `--config`, even if a project was found in the
  // playset's folder.
  if (args.config) options.project_path = args.config;
  else if (request.source.is_project()) options.project_path = request.source.path();

  // The dialog needs stdin and stdout, whereas `commit_may_follow` below looks at stdin and
  // stderr. Redirecting stdout alone therefore turns the dialog off but still lets a commit be
  // confirmed.
  const bool terminals = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  const ConflictPrompt prompt = choose_conflict_prompt(args, terminals);
  if (prompt == ConflictPrompt::SimplePrompt) {
    std::cerr << kPromptHint << '\n' << std::flush;
    using kelm::merge::resolution::interactive_cli_handler::InteractiveCliHandler;
    options.conflict_handler = std::make_shared<InteractiveCliHandler>(InteractiveCliHandler::for_terminal());
  } else if (prompt == ConflictPrompt::TerminalDialog) {
    std::cerr << kDialogHint << '\n' << std::flush;
    options.conflict_handler = std::make_shared<::kelm_cli::tui::conflict_handler::InteractiveTuiHandler>();
  }
  // Without a prompt no answers arise, so the path is set only when a handler was installed above.
  if (prompt != ConflictPrompt::None) options.resolution_persist_path = project_config_path(args, request.source);
  // `--jobs 0` counts as not given and falls back to the default number of workers.
  options.workers = args.jobs && *args.jobs > 0 ? *args.jobs : kelm::merge::analyze::default_merge_workers();
  options.use_game_base = !args.no_game_base;
  options.include_base = args.include_base;
  options.gui_scroll_merge = args.gui_scroll_merge;
  options.force = args.force;
  options.ignore_replace_path = args.ignore_replace_path;
  options.provenance = args.provenance;
  // The commit gate's own test: without --confirm only a terminal can say yes.
  options.commit_may_follow =
      args.confirm || (!args.non_interactive && isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0);
  return PreparedMerge{std::move(request), std::move(options)};
}

}  // namespace kelm_cli::cli::handler::merge
