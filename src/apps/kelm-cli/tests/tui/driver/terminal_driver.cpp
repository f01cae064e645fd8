// A small full-screen program over the terminal layer that the terminal tests run inside tmux:
// it draws a frame with the browser's looks, prints every event it decodes, copies a text to the
// clipboard on c, throws on x, fails an assertion (which aborts) on a and quits on q. Its last
// row says the screen size, so a test sees when it redrew after a resize.
//
//   kelm_tui_driver [--pid-file PATH]
//
// Exit codes: 0 after q, 1 when the terminal cannot be taken over, 3 after the thrown exception;
// SIGABRT after a.

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "event_text.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/progress_bar.h"
#include "kelm_cli/tui/term/event_reader.h"
#include "kelm_cli/tui/term/fd_output.h"
#include "kelm_cli/tui/term/layout.h"
#include "kelm_cli/tui/term/paragraph.h"
#include "kelm_cli/tui/term/raw_mode.h"
#include "kelm_cli/tui/term/sequences.h"
#include "kelm_cli/tui/term/terminal.h"
#include "kelm_cli/tui/term/terminal_guard.h"
#include "kelm/util/assert.h"

namespace term = kelm_cli::tui::term;
namespace render = kelm_cli::tui::browser::render;

namespace {

constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";
constexpr std::size_t kEventsShown = 8;

void draw_driver_frame(term::Buffer& buffer, const std::deque<std::string>& events) {
  const term::Rect screen = buffer.area();
  constexpr term::Constraint kRows[] = {term::Constraint::length(1), term::Constraint::min(3),
                                        term::Constraint::length(1), term::Constraint::length(1)};
  const auto rows = term::split(screen, term::Direction::vertical, kRows);

  term::Line keys;
  for (const auto& [key, label] : {std::pair{"q", "quit"}, {"x", "throw"}, {"a", "abort"}, {"c", "copy"}})
    for (term::Span& span : render::key_hint(key, label)) keys.spans.push_back(std::move(span));
  term::Paragraph{{keys}}.render(rows[0], buffer);

  term::Paragraph log;
  for (const std::string& e : events) log.text.emplace_back(e);
  log.block = render::panel(" Events ", true);
  log.render(rows[1], buffer);

  render::progress_bar(0.5, "half").render(rows[2], buffer);
  term::Paragraph{{term::Line(fmt::format("bottom {}x{}", screen.width, screen.height),
                              term::fg(term::colors::yellow))}}
      .render(rows[3], buffer);
}

int run_driver() {
  if (auto raw = term::enable_raw_mode(); !raw) {
    fmt::print(stderr, "{}\n", raw.error().display());
    return 1;
  }
  term::TerminalGuard guard(term::MouseReporting::restore);
  std::string modes;
  modes += term::sequences::enter_alternate_screen;
  modes += term::sequences::mouse_on;
  modes += term::sequences::hide_cursor;
  modes += kBracketedPasteOn;
  if (auto written = term::write_all(STDOUT_FILENO, modes); !written) throw std::runtime_error(written.error().message);
  auto terminal = term::Terminal::open(STDOUT_FILENO);
  auto reader = term::EventReader::open();
  if (!terminal || !reader) throw std::runtime_error("cannot open the terminal");

  std::deque<std::string> events;
  while (true) {
    if (auto drawn = terminal->draw([&](term::Buffer& b) { draw_driver_frame(b, events); }); !drawn)
      throw std::runtime_error(drawn.error().message);
    auto next = (*reader)->next(std::chrono::milliseconds(100));
    if (!next) throw std::runtime_error(next.error().message);
    if (!*next) continue;
    const term::Event& event = **next;
    events.push_back(term::testing::event_text(event));
    if (events.size() > kEventsShown) events.pop_front();
    if (const auto* resize = std::get_if<term::ResizeEvent>(&event)) terminal->resize({resize->columns, resize->rows});
    const auto* key = std::get_if<term::KeyEvent>(&event);
    if (key == nullptr || key->code != term::KeyCode::character || key->modifiers != term::KeyModifiers{}) continue;
    if (key->character == U'q') break;
    if (key->character == U'x') throw std::runtime_error("driver exception");
    KELM_ASSERT(key->character != U'a', "the driver is not asked to abort");
    if (key->character == U'c') (void)term::write_all(STDOUT_FILENO, term::sequences::copy_to_clipboard("kelm driver clip"));
  }
  (void)term::write_all(STDOUT_FILENO, kBracketedPasteOff);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pid-file") == 0) std::ofstream(argv[2]) << ::getpid() << '\n';
  try {
    return run_driver();
  } catch (const std::exception& e) {
    fmt::print(stderr, "driver failed: {}\n", e.what());
    return 3;
  }
}
