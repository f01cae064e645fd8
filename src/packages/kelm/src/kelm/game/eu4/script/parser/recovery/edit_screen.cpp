#include "kelm/game/eu4/script/parser/recovery/edit_screen.h"

#include <algorithm>

namespace kelm::game::eu4::script::parser::recovery {

namespace {

bool is_value_kind(TokenKind k) {
  return k == TokenKind::Word || k == TokenKind::QuotedString || k == TokenKind::Number || k == TokenKind::Bool;
}

// A value: a scalar right after `=` (a comment runs to its line's end, so none can come between).
bool is_value_at(std::span<const Token> run, std::size_t i) {
  return i > 0 && is_value_kind(run[i].kind) && run[i - 1].kind == TokenKind::Equals;
}

}  // namespace

EditScreen::EditScreen(std::span<const Token> run) : run_(run) {
  const std::size_t n = run.size();
  depth_.resize(n + 1);
  depth_[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TokenKind k = run[i].kind;
    depth_[i + 1] = depth_[i] + (k == TokenKind::OpenBrace ? 1 : k == TokenKind::CloseBrace ? -1 : 0);
    if (k == TokenKind::OpenBrace) opens_[depth_[i]].push_back(i);
    if (k == TokenKind::OpenBrace || is_value_at(run, i)) markers_[depth_[i]].push_back(i);
  }
  prefix_min_.resize(n + 1);
  suffix_min_.resize(n + 1);
  prefix_min_[0] = depth_[0];
  for (std::size_t i = 1; i <= n; ++i) prefix_min_[i] = std::min(prefix_min_[i - 1], depth_[i]);
  suffix_min_[n] = depth_[n];
  for (std::size_t i = n; i > 0; --i) suffix_min_[i - 1] = std::min(suffix_min_[i], depth_[i - 1]);
  // Next smaller element: one pass with a stack of the positions still waiting for theirs.
  first_below_.assign(n + 1, n + 1);
  std::vector<std::size_t> waiting;
  for (std::size_t j = 0; j <= n; ++j) {
    while (!waiting.empty() && depth_[j] < depth_[waiting.back()]) {
      first_below_[waiting.back()] = j;
      waiting.pop_back();
    }
    waiting.push_back(j);
  }
}

bool EditScreen::balanced(std::size_t begin, std::size_t end) const {
  return depth_[end] == depth_[begin] && first_below_[begin] > end;
}

bool EditScreen::any_in(const Positions* positions, std::size_t from, std::size_t to) {
  if (positions == nullptr || from >= to) return false;
  const auto it = std::lower_bound(positions->begin(), positions->end(), from);
  return it != positions->end() && *it < to;
}

const EditScreen::Positions* EditScreen::at_depth(const std::unordered_map<std::int64_t, Positions>& table,
                                                  std::int64_t depth) const {
  const auto it = table.find(depth);
  return it == table.end() ? nullptr : &it->second;
}

bool EditScreen::may_read_as_one_assignment(const RunEdit& edit) const {
  const std::size_t n = run_.size();
  const std::size_t p = edit.keep_until;
  const std::size_t q = edit.resume_at;
  const std::int64_t step = edit.insert == RunEdit::Insert::OpenBrace ? 1 : edit.insert == RunEdit::Insert::CloseBrace ? -1 : 0;
  // The depth before a kept token from `q` on is its own depth plus `shift`.
  const std::int64_t shift = depth_[p] + step - depth_[q];
  if (prefix_min_[p] < 0 || suffix_min_[q] + shift < 0 || depth_[n] + shift != 0) return false;

  // The first `{` at depth 0 of the edited run is in the kept head, is the inserted brace, or is
  // in the kept tail. Tokens keep their depth (shifted in the tail) and whether they are values,
  // but for the first of the tail, whose predecessor the edit changed.
  const Positions* head_markers = at_depth(markers_, 0);
  const Positions* tail_opens = at_depth(opens_, -shift);
  const Positions* tail_markers = at_depth(markers_, -shift);
  const bool inserted_open_at_zero = edit.insert == RunEdit::Insert::OpenBrace && depth_[p] == 0;
  const bool follows_equals = edit.insert == RunEdit::Insert::None && p > 0 && run_[p - 1].kind == TokenKind::Equals;
  const bool first_tail_marker_at_zero =
      q < n && depth_[q] + shift == 0 &&
      (run_[q].kind == TokenKind::OpenBrace || (is_value_kind(run_[q].kind) && follows_equals));
  const auto tail_marker_at_zero = [&] { return first_tail_marker_at_zero || any_in(tail_markers, q + 1, n); };

  const Positions* head_opens = at_depth(opens_, 0);
  if (head_opens != nullptr && head_opens->front() < p)
    return !any_in(head_markers, head_opens->front() + 1, p) && !inserted_open_at_zero && !tail_marker_at_zero();
  if (inserted_open_at_zero) return !tail_marker_at_zero();
  if (tail_opens == nullptr) return true;
  const auto first = std::lower_bound(tail_opens->begin(), tail_opens->end(), q);
  if (first == tail_opens->end()) return true;
  return !any_in(tail_markers, *first + 1, n);
}

}  // namespace kelm::game::eu4::script::parser::recovery
