#include "kelm_cli/tui/browser/run.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "kelm_cli/tui/browser/effects.h"
#include "kelm_cli/tui/browser/quit_signals.h"
#include "kelm_cli/tui/browser/render/draw.h"
#include "kelm_cli/tui/browser/session/session.h"
#include "kelm_cli/tui/browser/standard_error_silence.h"
#include "kelm_cli/tui/term/event_reader.h"
#include "kelm_cli/tui/term/fd_output.h"
#include "kelm_cli/tui/term/raw_mode.h"
#include "kelm_cli/tui/term/sequences.h"
#include "kelm_cli/tui/term/terminal.h"
#include "kelm_cli/tui/term/terminal_guard.h"
#include "kelm/platform/process/interrupt_watcher.h"
#include "kelm/platform/process/leftovers.h"

namespace kelm_cli::tui::browser {

namespace {

using namespace std::chrono_literals;

constexpr auto kEventWait = 100ms;
// How long a quit waits for the jobs to stop before it ends the process without them.
constexpr auto kQuitGrace = 500ms;

std::unexpected<IoError> io_error(const term::TermError& error) { return std::unexpected(IoError{error.display()}); }

std::expected<void, term::TermError> write_to_terminal(std::string_view bytes) {
  return term::write_all(STDOUT_FILENO, bytes);
}

template <typename... Fs>
struct BrowserEventVisitor : Fs... {
  using Fs::operator()...;
};

// One event: false when the browser must stop.
bool dispatch_event(term::Event& event, session::Session& session, term::Terminal& terminal) {
  return std::visit(BrowserEventVisitor{
                        [&](const term::KeyEvent& key) { return session.handle_key(key); },
                        [&](const term::MouseEvent& mouse) {
                          session.app.handle_mouse(mouse);
                          return true;
                        },
                        [&](const term::ResizeEvent& resize) {
                          terminal.resize({resize.columns, resize.rows});
                          return true;
                        },
                        [](const term::FocusEvent&) { return true; },
                        [&](const term::PasteEvent& paste) {
                          session.app.handle_paste(paste.text);
                          return true;
                        },
                    },
                    event);
}

void carry_out_pending_effect(session::Session& session) {
  auto effect = std::exchange(session.app.pending_effect, std::nullopt);
  if (!effect) return;
  if (auto failed = carry_out(*effect, write_to_terminal)) session.effect_failed(std::move(*failed));
}

// Draw, copy a finished selection, wait for an event and act on it, carry out an effect, apply
// what the background jobs sent; until a key says stop.
std::expected<int, IoError> browse(session::Session& session, const QuitSignals& signals) {
  auto terminal = term::Terminal::open(STDOUT_FILENO);
  if (!terminal) return io_error(terminal.error());
  auto events = term::EventReader::open();
  if (!events) return io_error(events.error());
  while (true) {
    std::optional<std::string> selected;
    const auto drawn = terminal->draw([&](term::Buffer& frame) {
      render::draw(frame, session.app, render::FrameClock::now());
      selected = session.take_selection(frame);
    });
    if (!drawn) return io_error(drawn.error());
    if (selected) {
      if (auto failed = carry_out(app::effect::CopyToClipboard{std::move(*selected)}, write_to_terminal))
        session.effect_failed(std::move(*failed));
    }
    auto event = (*events)->next(kEventWait);
    // Before the event's own error: a closed terminal also fails the read.
    if (const int signal = signals.received(); signal != 0) return 128 + signal;
    if (!event) return io_error(event.error());
    if (*event && !dispatch_event(**event, session, *terminal))
      return session.interrupted() ? kelm::platform::process::interrupted_exit_code(SIGINT) : 0;
    carry_out_pending_effect(session);
    session.pump(0ns);
  }
}

// Raw mode and the browser's modes for the life of the loop; the guard puts them back first on
// every way out, before the session goes.
std::expected<int, IoError> browse_in_raw_mode(session::Session& session, const QuitSignals& signals) {
  if (auto raw = term::enable_raw_mode(); !raw) return io_error(raw.error());
  const term::TerminalGuard guard(term::MouseReporting::restore, term::BracketedPaste::restore);
  std::string modes(term::sequences::enter_alternate_screen);
  modes += term::sequences::mouse_on;
  modes += term::sequences::bracketed_paste_on;
  modes += term::sequences::hide_cursor;
  if (auto written = write_to_terminal(modes); !written) return io_error(written.error());
  return browse(session, signals);
}

// The last line of a browser ended by an interrupt (Ctrl-C, as a key or a signal, SIGTERM or a
// hang-up), once the terminal and standard error are the user's again: what stopped it, and that
// it leaves nothing behind.
void say_how_it_ended(int status) {
  if (status <= 128) return;
  const std::string line = fmt::format("[kelm] {} received; the browser stopped and wrote nothing\n",
                                       kelm::platform::process::interrupt_name(status - 128));
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::expected<int, IoError> run_silenced() {
  std::optional<StandardErrorSilence> silence(std::in_place);
  // Outlives the session: a signal while its jobs are being joined is noted, not fatal.
  const QuitSignals signals;
  // The first inspection starts here, before the terminal changes mode.
  session::Session session(std::make_shared<session::CurrentEu4Source>());
  auto result = browse_in_raw_mode(session, signals);
  // The terminal is the user's again. A job deep in one long step (a large file's merge, the
  // check of the merged output) would keep the user waiting for seconds; the process ends
  // without it instead, removing what the jobs were making on the way out, as an interrupt does.
  if (result && !session.stop_jobs(kQuitGrace))
    kelm::platform::process::exit_removing_leftovers(*result, [&] {
      silence.reset();
      say_how_it_ended(*result);
    });
  return result;
}

}  // namespace

std::expected<int, IoError> run() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("error: bare `kelm` opens an interactive terminal browser and needs a TTY; run `kelm --help` for "
               "subcommands\n",
               stderr);
    return 2;
  }
  try {
    auto status = run_silenced();
    if (status) say_how_it_ended(*status);
    return status;
  } catch (const std::exception& e) {
    // A thread that could not start: the terminal and standard error are back by now.
    return std::unexpected(IoError{e.what()});
  }
}

}  // namespace kelm_cli::tui::browser
