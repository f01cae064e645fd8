/*
 * Reads a path in a popup drawn over the conflict dialog. The loop draws dialog and popup, waits
 * for a key and hands it to the prompt, which either edits its text or gives the answer that ends
 * the loop. Terminal errors are passed up to the caller, which owns the terminal and the event
 * reader.
 */
#include "kelm_cli/tui/conflict_handler/external_file_prompt.h"

#include <chrono>

#include "kelm_cli/tui/conflict_handler/terminal_events.h"
#include "kelm_cli/tui/term/block.h"
#include "kelm_cli/tui/term/layout.h"
#include "kelm_cli/tui/term/paragraph.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

// The byte length of the last UTF-8 character of a well-formed text.
std::size_t last_char_bytes(std::string_view text) {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte: "aé" ends in C3 A9, so the
  // result is 2. An empty text would give 1, so callers check for that first.
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[text.size() - n]) & 0xC0) == 0x80) ++n;
  return n;
}

// The middle of a three by three split: on a screen of 100 columns and 40 rows, about 70 by 12.
term::Rect middle_cell(const term::Rect& screen) {
  constexpr term::Constraint kRows[] = {term::Constraint::percentage(35), term::Constraint::percentage(30),
                                        term::Constraint::percentage(35)};
  constexpr term::Constraint kColumns[] = {term::Constraint::percentage(15), term::Constraint::percentage(70),
                                           term::Constraint::percentage(15)};
  const term::Rect band = term::split(screen, term::Direction::vertical, kRows)[1];
  return term::split(band, term::Direction::horizontal, kColumns)[1];
}

}  // namespace

std::optional<PromptAnswer> PathPrompt::handle_key(const term::KeyEvent& key) {
  switch (key.code) {
    case term::KeyCode::backspace:
      // Removes a whole character, since cutting a single byte could leave broken UTF-8 in the
      // text.
      if (!typed_.empty()) typed_.resize(typed_.size() - last_char_bytes(typed_));
      return std::nullopt;
    case term::KeyCode::enter: {
      // Only the answer is trimmed; the typed text keeps its spaces, and Enter on a blank one
      // leaves the prompt open.
      const std::string_view path = kelm::util::trim_unicode_white_space(typed_);
      if (path.empty()) return std::nullopt;
      return PromptAnswer{std::string(path)};
    }
    case term::KeyCode::esc:
      return PromptBack{};
    case term::KeyCode::character:
      if (key.modifiers.ctrl && (key.character == U'c' || key.character == U'C')) return PromptInterrupt{};
      // Key combinations with Ctrl or Alt are not text and must not end up in the path.
      if (!key.modifiers.ctrl && !key.modifiers.alt) kelm::util::append_utf8(typed_, key.character);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void render_external_file_prompt(const std::string& typed, const term::Rect& screen, term::Buffer& buffer) {
  const term::Rect popup = middle_cell(screen);
  // Blanks the cells first, or the dialog drawn beneath would show through wherever the popup
  // writes nothing.
  buffer.clear(popup);
  term::Block block;
  block.title = term::Line(" external resolution file ");
  block.render(popup, buffer);
  // One step in for the border, another for a margin.
  const term::Rect inside = popup.inner(1).inner(1);
  constexpr term::Constraint kLines[] = {term::Constraint::length(1), term::Constraint::length(1),
                                         term::Constraint::length(1), term::Constraint::min(0)};
  const auto rows = term::split(inside, term::Direction::vertical, kLines);
  term::Paragraph{{term::Line("Path to a complete replacement file (Esc cancels):")}}.render(rows[0], buffer);
  term::Paragraph{{term::Line(typed, term::fg(term::colors::cyan))}}.render(rows[1], buffer);
  term::Paragraph{{term::Line("Enter confirm  Esc back", term::fg(term::colors::dark_gray))}}.render(rows[2], buffer);
}

std::expected<PromptAnswer, term::TermError> prompt_external_file(term::Terminal& terminal, term::EventReader& events,
                                                                  const ConflictResolver& dialog) {
  PathPrompt prompt;
  while (true) {
    // The dialog is drawn anew on each pass and the popup after it, as the later drawing covers
    // the earlier.
    const auto drawn = terminal.draw([&](term::Buffer& buffer) {
      dialog.render(buffer.area(), buffer);
      render_external_file_prompt(prompt.typed(), buffer.area(), buffer);
    });
    if (!drawn) return std::unexpected(drawn.error());
    auto key = next_key(terminal, events);
    if (!key) return std::unexpected(key.error());
    if (!*key) {
      // Going back is enough here: the dialog loop checks for the interrupt before it draws again
      // and then aborts.
      if (events.interrupted()) return PromptBack{};
      continue;
    }
    // Without an answer the loop goes round and draws the edited text.
    if (auto answer = prompt.handle_key(**key)) return std::move(*answer);
  }
}

}  // namespace kelm_cli::tui::conflict_handler
