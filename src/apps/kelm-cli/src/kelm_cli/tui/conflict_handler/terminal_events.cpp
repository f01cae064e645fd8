#include "kelm_cli/tui/conflict_handler/terminal_events.h"

#include <chrono>

namespace kelm_cli::tui::conflict_handler {
namespace {

// Long enough to sleep, short enough that nothing depends on one wait ending.
constexpr std::chrono::milliseconds kWaitSlice{1000};

}  // namespace

std::expected<std::optional<term::KeyEvent>, term::TermError> next_key(term::Terminal& terminal,
                                                                      term::EventReader& events) {
  auto next = events.next(kWaitSlice);
  if (!next) return std::unexpected(next.error());
  if (!*next) return std::nullopt;
  if (const auto* resize = std::get_if<term::ResizeEvent>(&**next)) terminal.resize({resize->columns, resize->rows});
  if (const auto* key = std::get_if<term::KeyEvent>(&**next)) return *key;
  return std::nullopt;
}

std::expected<void, term::TermError> discard_pending_input(term::Terminal& terminal, term::EventReader& events) {
  while (true) {
    auto next = events.next(std::chrono::milliseconds(0));
    if (!next) return std::unexpected(next.error());
    if (!*next) return {};
    // A size change is no input, but the first frame is drawn at the new size.
    if (const auto* resize = std::get_if<term::ResizeEvent>(&**next)) terminal.resize({resize->columns, resize->rows});
  }
}

}  // namespace kelm_cli::tui::conflict_handler
