#pragma once
// The path prompt of the conflict dialog: a popup over the dialog in which the user types the
// path of a complete replacement file. Esc goes back to the dialog; Enter confirms a path that
// is not blank; Ctrl-C interrupts the merge there as in the dialog.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kelm_cli/tui/conflict_handler/conflict_resolver.h"
#include "kelm_cli/tui/term/event.h"
#include "kelm_cli/tui/term/event_reader.h"
#include "kelm_cli/tui/term/term_error.h"
#include "kelm_cli/tui/term/terminal.h"

namespace kelm_cli::tui::conflict_handler {

struct PromptBack {
  bool operator==(const PromptBack&) const = default;
};
// Ctrl-C while the path is typed.
struct PromptInterrupt {
  bool operator==(const PromptInterrupt&) const = default;
};
// The confirmed path (trimmed), going back to the dialog, or an interrupt.
using PromptAnswer = std::variant<std::string, PromptBack, PromptInterrupt>;

// The typed path and what keys do to it.
class PathPrompt {
 public:
  std::optional<PromptAnswer> handle_key(const term::KeyEvent& key);
  const std::string& typed() const { return typed_; }

 private:
  std::string typed_;
};

// Draws the popup with the typed path over what the buffer holds.
void render_external_file_prompt(const std::string& typed, const term::Rect& screen, term::Buffer& buffer);

// Asks for the path over the dialog until a path is confirmed or Esc (or an interrupt) goes back.
std::expected<PromptAnswer, term::TermError> prompt_external_file(term::Terminal& terminal, term::EventReader& events,
                                                                  const ConflictResolver& dialog);

}  // namespace kelm_cli::tui::conflict_handler
