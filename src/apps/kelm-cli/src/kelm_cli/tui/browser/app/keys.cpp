// The keys the browser decides before the current view sees them: quitting, the help overlay,
// the search line, the three dialogs and the main keys.
#include <fmt/format.h>

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/browser/app/navigation.h"
#include "kelm_cli/tui/browser/app/text_chars.h"

namespace kelm_cli::tui::browser::app {

using term::KeyCode;

// The order of the tests is the precedence of the modes. Ctrl-C comes first, so it interrupts from
// the search line and from every dialog; then help, search, the dialogs, the main keys and last
// the current view.
KeyAction App::handle_key(const term::KeyEvent& key) {
  // The terminal reports presses only (there is no release to leave alone), and a capital letter
  // arrives as its character, so the shift state needs no look of its own.
  if (is_char(key, U'c') && key.modifiers.ctrl) return KeyAction::Interrupt;
  // A message lasts until the next key, and a mouse selection ends with it. This must come before
  // the handlers, which set new messages.
  error_line.reset();
  info_line.reset();
  has_selection = false;
  // The key that closes the help is used up: pressing a here does not start an analysis. Only q
  // keeps its meaning.
  if (help_open) {
    help_open = false;
    return is_char(key, U'q') ? KeyAction::Quit : KeyAction::Handled;
  }
  // Must come before the main keys, or letters such as q and a would act as commands instead of
  // being typed into the query.
  if (review_focus == ReviewFocus::Search) {
    handle_search_key(key);
    return KeyAction::Handled;
  }
  if (options_dialog) return handle_options_key(key);
  if (confirm_build) return handle_build_confirmation_key(key);
  if (confirm_leave_out) return handle_leave_out_key(key);
  if (key.code == KeyCode::character) {
    // An empty answer means the character is no main key, and the current view gets it.
    if (const auto action = handle_main_key(key.character)) return *action;
  }
  if (view == BrowserView::Review) handle_review_key(key);
  else handle_playset_key(key);
  return KeyAction::Handled;
}

// Enter keeps the query and returns to the list; Esc returns too but clears it.
void App::handle_search_key(const term::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::backspace:
      set_search_query(without_last_char(search_query));
      break;
    case KeyCode::enter:
      review_focus = ReviewFocus::List;
      break;
    case KeyCode::esc:
      review_focus = ReviewFocus::List;
      set_search_query({});
      break;
    case KeyCode::character:
      set_search_query(with_char(search_query, key.character));
      break;
    default:
      break;
  }
}

void App::handle_paste(std::string_view text) {
  if (review_focus != ReviewFocus::Search) return;
  std::string query = search_query;
  for (const char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // test, losing UTF-8 letters. Only ASCII controls are dropped, so "a", tab, "b", newline adds
    // "ab".
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) query.push_back(c);
  }
  error_line.reset();
  info_line.reset();
  set_search_query(std::move(query));
}

// Called only while the dialog is open, as it dereferences options_dialog. Rows 0 to 3 are
// switches and row 4 is the worker count; Enter and space act on the switches, the arrows and + or
// - on the count.
KeyAction App::handle_options_key(const term::KeyEvent& key) {
  // Refers into the optional, so it must not be used after the reset that closes the dialog.
  std::size_t& row = *options_dialog;
  const bool on_workers = row == kOptionsWorkersRow;
  if (key.code == KeyCode::up || is_char(key, U'k')) {
    row = row > 0 ? row - 1 : 0;
  } else if (key.code == KeyCode::down || is_char(key, U'j')) {
    row = std::min(row + 1, kOptionsWorkersRow);
  } else if (key.code == KeyCode::enter || is_char(key, U' ')) {
    // The array order ties each row to its option: row 1 flips gui_scroll_merge. The workers row
    // has no entry, so without the guard row 4 would read past the end.
    bool* const toggles[] = {&use_game_base, &gui_scroll_merge, &ignore_replace_path, &force};
    if (!on_workers) *toggles[row] = !*toggles[row];
  } else if (key.code == KeyCode::right || is_char(key, U'+')) {
    // The bounds keep the count from wrapping around: it stops at SIZE_MAX going up and at 1 going
    // down.
    if (on_workers && workers < SIZE_MAX) ++workers;
  } else if (key.code == KeyCode::left || is_char(key, U'-')) {
    if (on_workers && workers > 1) --workers;
  } else if (key.code == KeyCode::esc || is_char(key, U'o')) {
    options_dialog.reset();
  } else if (is_char(key, U'q')) {
    return KeyAction::Quit;
  }
  return KeyAction::Handled;
}

KeyAction App::handle_build_confirmation_key(const term::KeyEvent& key) {
  // Closes before the key is looked at, so any key but y or q simply cancels.
  confirm_build = false;
  if (is_char(key, U'y')) return KeyAction::BuildBaseData;
  return is_char(key, U'q') ? KeyAction::Quit : KeyAction::Handled;
}

// Unlike the build confirmation, an unrelated key leaves this dialog open; only y, n and Esc close
// it.
KeyAction App::handle_leave_out_key(const term::KeyEvent& key) {
  if (is_char(key, U'y')) {
    confirm_leave_out = false;
    return KeyAction::Analyze;
  }
  if (is_char(key, U'n') || key.code == KeyCode::esc) confirm_leave_out = false;
  return is_char(key, U'q') ? KeyAction::Quit : KeyAction::Handled;
}

KeyAction App::handle_analyze_key() {
  if (!can_analyze()) {
    error_line = analyze_blocked_reason();
    return KeyAction::Handled;
  }
  // With no mods left out the analysis starts at once; otherwise the dialog asks first, as
  // take_analysis_request does.
  if (effective_exclusions().empty()) return KeyAction::Analyze;
  confirm_leave_out = true;
  return KeyAction::Handled;
}

// Returns an action for a key it handles, even when that only sets an error line, and nothing for
// the rest, which handle_key passes on to the view.
std::optional<KeyAction> App::handle_main_key(char32_t c) {
  switch (c) {
    case U'?':
      help_open = true;
      return KeyAction::Handled;
    case U'B':
      if (busy()) error_line = "Wait for the current work to finish.";
      else if (data_build_args()) confirm_build = true;
      else error_line = "The EU4 installation was not found, so there is nothing to build base data from.";
      return KeyAction::Handled;
    case U'C':
      pending_effect = effect::CopyToClipboard{cli_command()};
      info_line = "Copied the analysis command.";
      return KeyAction::Handled;
    case U'R':
      request_repair({});
      return KeyAction::Handled;
    case U'a':
      return handle_analyze_key();
    case U'c': {
      std::string text = focused_text();
      // Counted before the text is moved into the effect, which would leave it unusable.
      info_line = fmt::format("Copied {} characters.", char_count(text));
      pending_effect = effect::CopyToClipboard{std::move(text)};
      return KeyAction::Handled;
    }
    case U'i':
    case U'p':
      if (analysis() == nullptr) {
        error_line = no_review_reason();
        return KeyAction::Handled;
      }
      // Both i and p toggle between the two views; neither is tied to one of them.
      view = view == BrowserView::Playset ? BrowserView::Review : BrowserView::Playset;
      return KeyAction::Handled;
    case U'm':
      mouse_captured = !mouse_captured;
      // Carries the new state, already flipped above, for the terminal loop to apply.
      pending_effect = effect::SetMouseCapture{mouse_captured};
      info_line = mouse_captured ? "Mouse captured: click panels and rows, scroll with the wheel."
                                 : "Mouse released: select text with the terminal; press m to capture it again.";
      return KeyAction::Handled;
    case U'o':
      // Opens the dialog on its first row; 0 is a row here, while an empty optional means closed.
      options_dialog = 0;
      return KeyAction::Handled;
    case U'q':
      return KeyAction::Quit;
    case U'r':
      if (!busy()) return KeyAction::Reinspect;
      error_line = "Wait for the current work to finish.";
      return KeyAction::Handled;
    case U'w':
      if (const DetectedPlaysetMod* mod = focused_mod()) request_repair(std::span(&mod->id, 1));
      else error_line = no_mod_reason();
      return KeyAction::Handled;
    default:
      return std::nullopt;
  }
}

// Used when analysis() is null; phases other than a running or failed analysis share the last
// answer.
std::string App::no_review_reason() const {
  if (std::holds_alternative<phase::Analyzing>(phase)) return "The review opens when the analysis finishes.";
  if (std::holds_alternative<phase::AnalysisFailed>(phase))
    return "The analysis failed, so there is no review; the reason is under Issues. Press r to try again.";
  return "There is no review yet: it opens once an analysis has finished. Press a to analyze.";
}

std::string App::no_mod_reason() const {
  // Holds only until an inspection is stored; with one at hand, the answer comes from its playset
  // even while other work runs.
  if (busy() && !inspection) return "Still inspecting the input; the mods show when it finishes.";
  if (const auto* mods = playset_mods(); mods == nullptr || mods->empty())
    return "No mod is selected: the playset lists none.";
  return "No mod is selected.";
}

}  // namespace kelm_cli::tui::browser::app
