#include "kelm_cli/tui/conflict_handler/conflict_resolver.h"

#include "kelm/merge/resolution/questions.h"
#include "kelm_cli/tui/conflict_handler/text_excerpt.h"

namespace kelm_cli::tui::conflict_handler {

using kelm::merge::resolution::conflict_view::ConflictView;

namespace questions = kelm::merge::resolution::questions;

ConflictResolver::ConflictResolver(const ConflictView& view, QuestionPlace place)
    : file_(questions::question_files(view)),
      address_(view.address_path),
      reason_(questions::question_reason(view)),
      place_(place),
      selected_(view.candidates.size()) {
  if (!view.address_key.empty()) address_.push_back(view.address_key);
  for (const auto& candidate : view.candidates)
    candidates_.push_back(CandidateRow{candidate.mod_id, candidate.label.empty() ? candidate.mod_id : candidate.label,
                                       excerpt(candidate.text, kExcerptLines, kExcerptChars), candidate.precedence});
  if (view.vanilla) {
    vanilla_ = excerpt(*view.vanilla, kExcerptLines, kExcerptChars);
  } else if (view.vanilla_around) {
    vanilla_ = excerpt(*view.vanilla_around, kExcerptLines, kExcerptChars);
    vanilla_around_ = true;
  }
}

std::optional<ResolverOutcome> ConflictResolver::confirm() const {
  const std::size_t n = candidates_.size();
  if (selected_ < n) return outcome::Choose{selected_};
  if (selected_ == n) return outcome::Defer{};
  if (selected_ == n + 1) return outcome::UseFile{};
  if (selected_ == n + 2) return outcome::Keep{};
  return outcome::Abort{};
}

std::optional<ResolverOutcome> ConflictResolver::handle_key(const term::KeyEvent& key) {
  using term::KeyCode;
  switch (key.code) {
    case KeyCode::up:
      if (selected_ > 0) --selected_;
      return std::nullopt;
    case KeyCode::down:
      if (selected_ < last_row()) ++selected_;
      return std::nullopt;
    case KeyCode::home:
      selected_ = 0;
      return std::nullopt;
    case KeyCode::end:
      selected_ = last_row();
      return std::nullopt;
    case KeyCode::enter:
      return confirm();
    case KeyCode::esc:
      return outcome::Defer{};
    case KeyCode::character:
      if (key.modifiers.ctrl && (key.character == U'c' || key.character == U'C')) return outcome::Abort{};
      break;
    default:
      return std::nullopt;
  }
  switch (key.character) {
    case U'd':
    case U'D':
      return outcome::Defer{};
    case U's':
    case U'S':
      return outcome::UseFile{};
    case U'k':
    case U'K':
      return outcome::Keep{};
    case U'q':
    case U'Q':
      return outcome::Abort{};
    default:
      break;
  }
  if (key.character >= U'1' && key.character <= U'9') {
    const auto index = static_cast<std::size_t>(key.character - U'1');
    if (index < candidates_.size()) return outcome::Choose{index};
  }
  return std::nullopt;
}

}  // namespace kelm_cli::tui::conflict_handler
