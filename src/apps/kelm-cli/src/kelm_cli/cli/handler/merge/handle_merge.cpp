#include "kelm_cli/cli/handler/merge/handle_merge.h"

#include <iostream>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "kelm_cli/cli/arg/text.h"
#include "kelm_cli/cli/dispatch/heartbeat.h"
#include "kelm_cli/cli/handler/output_file.h"
#include "kelm_cli/cli/handler/merge/deferral_tip.h"
#include "kelm_cli/cli/handler/merge/launcher_stub.h"
#include "kelm_cli/cli/handler/merge/merge_interrupt.h"
#include "kelm_cli/cli/handler/merge/prepare_merge.h"
#include "kelm_cli/cli/handler/merge/replace_output.h"
#include "kelm_cli/cli/handler/merge/review_file.h"
#include "kelm_cli/cli/handler/merge/review_text.h"
#include "kelm_cli/cli/handler/merge/terminal_question.h"
#include "kelm/logging/progress.h"
#include "kelm/merge/analyze/render_merge_report.h"
#include "kelm/merge/analyze/analyze_merge.h"
#include "kelm/merge/analyze/output_overlap.h"
#include "kelm/merge/review/unit_tally.h"
#include "kelm/merge/timing/merge_timing_history.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/util/scope_exit.h"

namespace kelm_cli::cli::handler::merge {
namespace {

using kelm::merge::analyze::AnalyzedMerge;
using kelm::merge::analyze::CancellationToken;
using kelm::merge::output::materialize::CommitOutcome;
using kelm::merge::output::materialize::OutputDirectoryIdentity;
using kelm::merge::timing::timed_command_stage;
using kelm::model::merge::MergeReportStatus;

constexpr std::string_view kNotWritten = "[kelm] analysis complete; output not written. Pass --confirm to commit it.";

CommandError cancelled() { return CommandError::from(kelm::merge::error::MergeError::cancelled()); }

void say(std::string_view line) { std::cerr << line << '\n' << std::flush; }

// What went well, which -q asks to leave out; failures and refusals are said whatever the level.
void note(std::string_view line) {
  if (kelm::logging::progress_shown(kelm::logging::ProgressDetail::Stage)) say(line);
}

// Each file that replaces a unit's output wholesale, named before the commit question.
void name_embedded_files(const AnalyzedMerge& merge) {
  for (const auto& resolution : merge.report.handler_resolutions) {
    if (resolution.action == "external" && resolution.source)
      note(fmt::format("[kelm] the merge embeds {} for {}", *resolution.source, resolution.path));
  }
}

enum class Gate { Commit, Keep };

std::expected<Gate, CommandError> commit_gate(const arg::MergeArgs& args, const Terminal& terminal) {
  if (args.confirm) return Gate::Commit;
  if (args.non_interactive || !terminal.interactive) {
    note(kNotWritten);
    return Gate::Keep;
  }
  const auto answer =
      ask(terminal, fmt::format("[kelm] commit this analyzed merge to {}? [y/N] ", arg::display_path(args.out)));
  if (!answer) return std::unexpected(CommandError(answer.error()));
  if (*answer == Answer::Interrupted) return std::unexpected(cancelled());
  if (*answer == Answer::Yes) return Gate::Commit;
  note("[kelm] analysis kept for review; output directory not modified");
  return Gate::Keep;
}

// The identity the user allowed to be replaced: empty for an absent or empty output; none when
// the replacement was refused.
std::expected<std::optional<OutputDirectoryIdentity>, CommandError> authorisation(const AnalyzedMerge& merge,
                                                                                 const CancellationToken& token) {
  auto target = merge.replacement_target();
  if (!target) return std::unexpected(CommandError::from(target.error()));
  if (target->empty()) return std::optional<OutputDirectoryIdentity>(std::move(*target));
  const auto allowed = confirm_replace_output(target->record().root);
  if (!allowed) return std::unexpected(CommandError(allowed.error()));
  if (token.is_cancelled()) return std::unexpected(cancelled());
  if (!*allowed) return std::optional<OutputDirectoryIdentity>();
  return std::optional<OutputDirectoryIdentity>(std::move(*target));
}

void install_stub(const arg::MergeArgs& args, const CommitOutcome& outcome,
                  const std::optional<std::filesystem::path>& paradox_data_path) {
  const bool written = outcome.summary.status == MergeReportStatus::Ready ||
                       outcome.summary.status == MergeReportStatus::PartialSuccess;
  // A merged output whose validation found a fatal error is not offered to the launcher.
  if (!paradox_data_path || !written || outcome.validation.fatal_errors > 0) return;
  const auto stub = install_launcher_stub(args.out, *paradox_data_path, "kelm merge");
  if (stub) {
    note(fmt::format("[kelm] launcher stub installed at {}; enable it in the Paradox Launcher and disable the source "
                    "mods to use the merge.",
                    arg::display_path(*stub)));
  } else {
    say(fmt::format("[kelm] failed to install launcher stub: {}", stub.error()));
  }
}

// An interrupt stops the commit up to the switch; from there it finishes, and the run still ends
// as interrupted, saying where the output went.
CommandResult commit_and_report(const arg::MergeArgs& args, AnalyzedMerge merge, const OutputDirectoryIdentity& allowed,
                                const std::optional<std::filesystem::path>& paradox_data_path,
                                const CancellationToken& token) {
  const kelm::merge::review::UnitTally tally = kelm::merge::review::tally_units(merge.review, merge.report);
  const std::uint64_t open_decisions = merge.review.summary.open_decisions;
  auto outcome = timed_command_stage("commit", [&] { return std::move(merge).commit(allowed, token); });
  if (!outcome && outcome.error().kind == kelm::merge::error::MergeError::Kind::Cancelled) {
    say(fmt::format("[kelm] merge stopped before the commit switched the output; {} is as it was",
                    arg::display_path(args.out)));
    return kInterruptedMergeExitCode;
  }
  if (!outcome) return std::unexpected(CommandError::from(outcome.error()));
  std::cout << kelm::game::eu4::analysis::report::render_merge_report_text(outcome->report) << '\n' << std::flush;
  if (const auto tip = deferral_tip(*outcome, open_decisions, args.out)) say(*tip);
  say(kelm::merge::review::closing_line(tally));
  install_stub(args, *outcome, paradox_data_path);
  if (token.is_cancelled()) {
    say(fmt::format("[kelm] the interrupt came after the commit had switched the output; {} holds the new merge",
                    arg::display_path(args.out)));
    return kInterruptedMergeExitCode;
  }
  // The report's status, which the review showed, is the closing line's verdict: a unit or a
  // definition left at the playset's version without the user's choice exits 2.
  return static_cast<int>(outcome->exit_code);
}

// The output as the commit will find it, checked before the analysis with the commit's own
// message: a target that can never be replaced (a file, a folder holding links) or a folder
// where it cannot be made must not cost a whole analysis and every question first.
std::optional<CommandResult> refuse_output_early(const arg::MergeArgs& args) {
  std::filesystem::path out = args.out;
  if (!out.has_filename() && out.has_parent_path()) out = out.parent_path();
  auto target = OutputDirectoryIdentity::capture(out);
  if (!target) return CommandResult(std::unexpected(CommandError::from(target.error())));
  if (auto writable = check_output_folder(args.out, "--out"); !writable)
    return CommandResult(std::unexpected(CommandError(writable.error())));
  return std::nullopt;
}

CommandResult run_merge(const arg::MergeArgs& args, dispatch::Config config,
                        const std::optional<std::filesystem::path>& paradox_data_path) {
  if (args.review_json) {
    if (auto target = check_review_json_target(*args.review_json, args.out); !target)
      return std::unexpected(CommandError(target.error()));
  }
  if (auto refused = refuse_output_early(args)) return std::move(*refused);
  const CancellationToken token;
  install_merge_interrupt_handler(token, args.out);

  auto prepared = timed_command_stage("prepare_merge", [&] { return prepare_merge(args, std::move(config)); });
  if (!prepared) return std::unexpected(CommandError(prepared.error()));

  // The analysis may run for minutes; a heartbeat keeps it audible unless a conflict prompt may
  // take over the terminal.
  auto heartbeat = prepared->options.conflict_handler
                       ? nullptr
                       : std::make_unique<kelm::logging::ProgressHeartbeat>(dispatch::write_heartbeat_line);
  auto analyzed = timed_command_stage("analyze", [&] {
    kelm::merge::analyze::IgnoreProgress progress;
    return kelm::merge::analyze::analyze_merge(std::move(prepared->request), std::move(prepared->options), progress,
                                               token);
  });
  heartbeat.reset();
  if (!analyzed) {
    // An abort at a conflict question or an interrupt: the analysis folder is gone and the
    // answers given so far were written to the project file as they came.
    if (analyzed.error().kind == kelm::merge::error::MergeError::Kind::Cancelled)
      say(fmt::format("[kelm] merge stopped during the analysis; nothing was written to {}", arg::display_path(args.out)));
    return std::unexpected(CommandError::from(analyzed.error()));
  }
  AnalyzedMerge& merge = *analyzed;
  // An analysis that is not committed is discarded on the way out; unlinking its files, which can
  // take a minute for a large playset, is left to a process of its own, so the command ends as
  // soon as it has said what it had to say.
  const kelm::util::ScopeExit discard([&merge] { merge.artifacts.directory.remove_in_background(); });
  if (token.is_cancelled()) return std::unexpected(cancelled());
  // Checked again here, before any question: an output over an input must never be offered.
  if (auto apart = kelm::merge::analyze::check_output_overlap(args.out, merge.input_roots); !apart)
    return std::unexpected(CommandError::from(apart.error()));

  const std::string review = timed_command_stage("render_review", [&] { return render_review(merge, args.review_all); });
  std::cout << review << '\n' << std::flush;
  if (args.review_json) {
    if (auto written = write_review_json(merge, *args.review_json, args.out); !written)
      return std::unexpected(CommandError(written.error()));
  }
  if (!merge.fatal_errors.empty()) return 1;
  if (token.is_cancelled()) return std::unexpected(cancelled());

  name_embedded_files(merge);
  const Terminal terminal = Terminal::standard();
  const auto gate = commit_gate(args, terminal);
  if (!gate) return std::unexpected(gate.error());
  if (*gate == Gate::Keep) return 0;

  const auto allowed = authorisation(merge, token);
  if (!allowed) return std::unexpected(allowed.error());
  if (!*allowed) return 1;
  if (token.is_cancelled()) return std::unexpected(cancelled());
  return commit_and_report(args, std::move(merge), **allowed, paradox_data_path, token);
}

void record_timing(const arg::MergeArgs& args, const CommandResult& result,
                   kelm::merge::timing::FinishedRecording recording) {
  const std::string input =
      args.playset_path ? arg::display_path(*args.playset_path) : std::string("current EU4 playset");
  const std::string status = result ? fmt::format("exit {}", *result) : std::string("error");
  const auto entry = kelm::merge::timing::merge_timing_entry(input, arg::display_path(args.out), status,
                                                             std::move(recording));
  const std::filesystem::path history = kelm::merge::timing::merge_timing_history_path();
  if (auto appended = kelm::merge::timing::append_merge_timing(history, entry); !appended) {
    say(fmt::format("[kelm] could not record merge timing: {}", appended.error().display()));
  } else if (kelm::logging::progress_shown(kelm::logging::ProgressDetail::Stage)) {
    say(fmt::format("[merge] timing: total_ms={} recorded in {}", entry.recording.total_ms,
                    arg::display_path(history)));
  }
}

}  // namespace

// A run stopped by an interrupt ends with the interrupt's status (130 for Ctrl-C, 143 for
// SIGTERM, 129 for a hang-up), whatever step noticed it: a hang-up that ended the commit question
// as an end of input still ends the run as hung up.
CommandResult after_interrupt(const arg::MergeArgs& args, CommandResult result) {
  const int interrupted = received_interrupt_exit_code();
  if (interrupted == 0) return result;
  if (!result) say(fmt::format("[kelm] merge stopped; {} is as it was", arg::display_path(args.out)));
  return interrupted;
}

CommandResult handle_merge(const arg::MergeArgs& args, dispatch::Config config) {
  const auto recording = kelm::merge::timing::TimingRecording::begin();
  const std::optional<std::filesystem::path> paradox_data_path = config.paradox_data_path;
  const CommandResult result = after_interrupt(args, run_merge(args, std::move(config), paradox_data_path));
  record_timing(args, result, recording.finish());
  return result;
}

}  // namespace kelm_cli::cli::handler::merge
