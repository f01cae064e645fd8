/*
 * Turns a conflict view into the dialog's state and each key into a change of that state or an
 * outcome. The constructor splits the texts into lines, then finds each candidate's focus against
 * the others and the base, and from those foci the base text's own; each step needs the one
 * before. Keys that move, scroll or expand answer nothing, so the caller draws again and waits for
 * the next key. An outcome ends the question, except a file without a path, for which the caller
 * first opens the path prompt.
 */
#include "kelm_cli/tui/conflict_handler/conflict_resolver.h"

#include "kelm/merge/resolution/questions.h"
#include "kelm_cli/tui/conflict_handler/line_focus.h"
#include "kelm_cli/tui/conflict_handler/text_excerpt.h"

namespace kelm_cli::tui::conflict_handler {

using kelm::merge::resolution::conflict_view::ConflictView;

constexpr std::size_t kScrollStep = 10;

namespace questions = kelm::merge::resolution::questions;

namespace {

// The address as a modder reads it: the merge's names for control flow ("...guarded_branch:NOT")
// become the script's own key, and the body it wraps is no place of its own.
std::vector<std::string> modder_address(const std::vector<std::string>& parts) {
  // For example, {"a", "clausewitz.guarded_branch:NOT", "body", "x"} becomes {"a", "NOT", "x"}.
  std::vector<std::string> out;
  bool after_branch = false;
  for (const std::string& part : parts) {
    if (part.starts_with("clausewitz.")) {
      const std::size_t colon = part.rfind(':');
      // A part without a colon, or with nothing after it, adds no key at all, yet a "body" after
      // it is still dropped.
      if (colon != std::string::npos && colon + 1 < part.size()) out.push_back(part.substr(colon + 1));
      after_branch = true;
      continue;
    }
    // Only a "body" directly after such a part is dropped; one anywhere else is a real key and
    // stays.
    if (!(after_branch && part == "body")) out.push_back(part);
    after_branch = false;
  }
  return out;
}

}  // namespace

// The selection starts on the row after the last candidate, which is defer, so Enter pressed at
// once picks no candidate.
ConflictResolver::ConflictResolver(const ConflictView& view, QuestionPlace place)
    : file_(questions::question_files(view)),
      address_(view.address_path),
      reason_(questions::question_reason(view)),
      place_(place),
      selected_(view.candidates.size()) {
  // The key joins the path before the conversion, so that it is rewritten by the same rules.
  if (!view.address_key.empty()) address_.push_back(view.address_key);
  address_ = modder_address(address_);
  merge_inside_ = offers_merge_inside(view);
  if (view.vanilla) {
    vanilla_lines_ = script_lines(*view.vanilla);
  } else if (view.vanilla_around) {
    vanilla_lines_ = script_lines(*view.vanilla_around);
    vanilla_around_ = true;
  }
  has_vanilla_ = view.vanilla || view.vanilla_around;
  for (const auto& candidate : view.candidates)
    candidates_.push_back(CandidateRow{candidate.mod_id, candidate.label.empty() ? candidate.mod_id : candidate.label,
                                       candidate.precedence, script_lines(candidate.text), {}});
  // Each excerpt looks where its version differs from the others, then from the base game; the
  // base game's where the candidates take something of it away. What merely encloses the place
  // is no version of it and is shown from its top.
  const std::vector<std::string>* base = view.vanilla ? &vanilla_lines_ : nullptr;
  // These point into the candidate rows, so they are taken only once that list has stopped
  // growing; a later push_back could move the rows.
  std::vector<const std::vector<std::string>*> all;
  for (const CandidateRow& row : candidates_) all.push_back(&row.lines);
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    std::vector<const std::vector<std::string>*> others = all;
    // A candidate must not be compared with itself: every line would be found there and nothing
    // learned.
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    candidates_[i].focus = candidate_focus(candidates_[i].lines, others, base);
  }
  std::vector<LineFocus> foci;
  for (const CandidateRow& row : candidates_) foci.push_back(row.focus);
  if (base != nullptr) vanilla_focus_ = base_focus(vanilla_lines_, all, foci);
}

const std::vector<std::string>& ConflictResolver::expanded_lines() const {
  if (selected_ < candidates_.size()) return candidates_[selected_].lines;
  return vanilla_lines_;
}

// With two candidates, rows 0 and 1 choose, 2 defers, 3 uses a file and 4 keeps; row 5 merges
// inside when that is offered and aborts otherwise, which moves abort to row 6. The order must
// match the row count behind last_row().
std::optional<ResolverOutcome> ConflictResolver::confirm() const {
  const std::size_t n = candidates_.size();
  if (selected_ < n) return outcome::Choose{selected_};
  if (selected_ == n) return outcome::Defer{};
  if (selected_ == n + 1) return outcome::UseFile{};
  if (selected_ == n + 2) return outcome::Keep{};
  if (merge_inside_ && selected_ == n + 3) return outcome::MergeInside{};
  return outcome::Abort{};
}

std::optional<ResolverOutcome> ConflictResolver::handle_key(const term::KeyEvent& key) {
  using term::KeyCode;
  switch (key.code) {
    case KeyCode::up:
      if (selected_ > 0) --selected_;
      scroll_ = 0;
      return std::nullopt;
    case KeyCode::down:
      if (selected_ < last_row()) ++selected_;
      scroll_ = 0;
      return std::nullopt;
    case KeyCode::home:
      selected_ = 0;
      return std::nullopt;
    case KeyCode::end:
      selected_ = last_row();
      return std::nullopt;
    case KeyCode::enter:
      return confirm();
    case KeyCode::page_down:
      // Stops while at least one line is still in view: with 25 lines the offset goes 0, 10, 20
      // and stays there.
      if (expanded_ && scroll_ + kScrollStep < expanded_lines().size()) scroll_ += kScrollStep;
      return std::nullopt;
    case KeyCode::page_up:
      // The offset is unsigned, so a step larger than it goes to 0 rather than wrapping around.
      scroll_ = scroll_ > kScrollStep ? scroll_ - kScrollStep : 0;
      return std::nullopt;
    case KeyCode::esc:
      return outcome::Defer{};
    case KeyCode::character:
      if (key.modifiers.ctrl && (key.character == U'c' || key.character == U'C')) return outcome::Interrupt{};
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
      // Carries no path yet; the dialog loop sees the empty path and asks for one.
      return outcome::UseFile{};
    case U'k':
    case U'K':
      return outcome::Keep{};
    case U'q':
    case U'Q':
      return outcome::Abort{};
    case U'e':
    case U'E':
      expanded_ = !expanded_;
      scroll_ = 0;
      return std::nullopt;
    case U'm':
    case U'M':
      if (merge_inside_) return outcome::MergeInside{};
      return std::nullopt;
    default:
      break;
  }
  if (key.character >= U'1' && key.character <= U'9') {
    // Digits count from one: '3' is index 2, and with only two candidates it does nothing.
    const auto index = static_cast<std::size_t>(key.character - U'1');
    if (index < candidates_.size()) return outcome::Choose{index};
  }
  return std::nullopt;
}

}  // namespace kelm_cli::tui::conflict_handler
