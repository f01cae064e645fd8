#include "kelm_cli/tui/conflict_handler/interactive_tui_handler.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <expected>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "kelm_cli/tui/conflict_handler/external_file_prompt.h"
#include "kelm_cli/tui/conflict_handler/terminal_events.h"
#include "kelm_cli/tui/term/event_reader.h"
#include "kelm_cli/tui/term/fd_output.h"
#include "kelm_cli/tui/term/raw_mode.h"
#include "kelm_cli/tui/term/sequences.h"
#include "kelm_cli/tui/term/terminal.h"
#include "kelm_cli/tui/term/terminal_guard.h"
#include "kelm/platform/process/line_reader.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

namespace view = kelm::merge::resolution::conflict_view;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The dialog loop on a terminal that is already in raw mode and on the alternate screen.
std::expected<ResolverOutcome, term::TermError> ask_in_dialog(ConflictResolver& dialog, term::Terminal& terminal,
                                                              term::EventReader& events) {
  if (auto drained = discard_pending_input(terminal, events); !drained) return std::unexpected(drained.error());
  while (true) {
    // An interrupt ends the merge: nothing more is drawn, and the merge stops as at an abort.
    if (events.interrupted()) return outcome::Abort{};
    const auto drawn = terminal.draw([&](term::Buffer& buffer) { dialog.render(buffer.area(), buffer); });
    if (!drawn) return std::unexpected(drawn.error());
    auto key = next_key(terminal, events);
    if (!key) return std::unexpected(key.error());
    if (!*key) continue;
    std::optional<ResolverOutcome> decided = dialog.handle_key(**key);
    if (!decided) continue;
    const auto* file = std::get_if<outcome::UseFile>(&*decided);
    if (file == nullptr || !file->path.empty()) return std::move(*decided);
    auto answer = prompt_external_file(terminal, events, dialog);
    if (!answer) return std::unexpected(answer.error());
    if (auto* path = std::get_if<std::string>(&*answer)) return outcome::UseFile{std::move(*path)};
    if (std::holds_alternative<PromptInterrupt>(*answer)) return outcome::Interrupt{};
  }
}

// Takes the screen, asks, and leaves the screen (terminal and reader are dropped here, before
// the caller's guard restores the terminal).
std::expected<ResolverOutcome, term::TermError> ask_on_screen(ConflictResolver& dialog) {
  std::string modes(term::sequences::enter_alternate_screen);
  modes += term::sequences::hide_cursor;
  if (auto written = term::write_all(STDOUT_FILENO, modes); !written) return std::unexpected(written.error());
  auto terminal = term::Terminal::open(STDOUT_FILENO);
  if (!terminal) return std::unexpected(terminal.error());
  auto events = term::EventReader::open(kelm::platform::process::standard_input_wake_fd());
  if (!events) return std::unexpected(events.error());
  return ask_in_dialog(dialog, *terminal, **events);
}

std::expected<ResolverOutcome, term::TermError> run_dialog(ConflictResolver& dialog) {
  // What the merge printed before must reach the main screen, not the dialog's.
  std::cout.flush();
  std::fflush(stdout);
  if (auto raw = term::enable_raw_mode(); !raw) return std::unexpected(raw.error());
  const term::TerminalGuard guard(term::MouseReporting::untouched);
  return ask_on_screen(dialog);
}

}  // namespace

view::ConflictResolution resolution_for(const ResolverOutcome& decided, std::size_t candidates) {
  return std::visit(
      Overloaded{
          [&](const outcome::Choose& c) -> view::ConflictResolution {
            if (c.index < candidates) return view::PreferCandidate{c.index, std::nullopt};
            return view::Defer{};
          },
          [](const outcome::Defer&) -> view::ConflictResolution { return view::Defer{}; },
          [](const outcome::UseFile& f) -> view::ConflictResolution {
            if (f.path.empty()) return view::Defer{};
            return view::UseLiveFile{f.path};
          },
          [](const outcome::Keep&) -> view::ConflictResolution { return view::KeepExisting{}; },
          [](const outcome::Abort&) -> view::ConflictResolution { return view::Abort{}; },
          [](const outcome::MergeInside&) -> view::ConflictResolution { return view::MergeInside{}; },
          [](const outcome::Interrupt&) -> view::ConflictResolution { return view::Abort{}; },
      },
      decided);
}

view::ConflictResolution InteractiveTuiHandler::on_conflict(const view::ConflictView& conflict) {
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
    std::cerr << "[kelm] interactive TUI could not be entered because stdin/stdout is not a TTY; downgrading to defer\n"
              << std::flush;
    return view::Defer{};
  }
  ConflictResolver dialog(conflict, QuestionPlace{counter_.position(), counter_.total(), counter_.deferred(),
                                                 counter_.complete()});
  auto decided = run_dialog(dialog);
  view::ConflictResolution answer = view::Defer{};
  if (decided) {
    answer = resolution_for(*decided, conflict.candidates.size());
    // Ctrl-C in raw mode arrives as a key; with the terminal given back it becomes the interrupt
    // the terminal would have sent, so the merge ends as on any other Ctrl-C.
    if (std::holds_alternative<outcome::Interrupt>(*decided)) std::raise(SIGINT);
  } else {
    std::cerr << fmt::format("[kelm] interactive TUI failed: {}; downgrading to defer\n", decided.error().display())
              << std::flush;
  }
  if (!std::holds_alternative<view::Abort>(answer)) counter_.answered(std::holds_alternative<view::Defer>(answer));
  return answer;
}

}  // namespace kelm_cli::tui::conflict_handler
