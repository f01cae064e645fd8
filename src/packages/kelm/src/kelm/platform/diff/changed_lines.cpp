/*
 * Aligns the lines of one text with another's. Equal lines at both ends are paired directly, and
 * only the middle that remains goes through the diff library, whose edit script is replayed to
 * fill the flags and positions.
 */
#include "kelm/platform/diff/changed_lines.h"

#include <dtl/dtl.hpp>

namespace kelm::platform::diff {

LineAlignment align_lines(std::span<const std::string> text, std::span<const std::string> other) {
  LineAlignment alignment{std::vector<bool>(text.size(), false), std::vector<std::size_t>(text.size(), 0)};
  // The common head and tail are matched at once: most versions differ in a few lines of a long text.
  std::size_t head = 0;
  while (head < text.size() && head < other.size() && text[head] == other[head]) ++head;
  // Both limits leave out the head, so no line is paired twice: for text {x, x} and other {x}, the
  // head takes the only x and the tail stays 0.
  std::size_t tail = 0;
  while (tail < text.size() - head && tail < other.size() - head &&
         text[text.size() - 1 - tail] == other[other.size() - 1 - tail])
    ++tail;
  for (std::size_t i = 0; i < head; ++i) alignment.before[i] = i;
  for (std::size_t i = 0; i < tail; ++i)
    alignment.before[text.size() - 1 - i] = other.size() - 1 - i;
  const auto middle = [&](std::span<const std::string> lines) {
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(head),
                                    lines.end() - static_cast<std::ptrdiff_t>(tail));
  };
  const std::vector<std::string> before = middle(other);
  const std::vector<std::string> after = middle(text);
  std::size_t at = head;
  std::size_t in_other = head;
  // With one middle empty there is nothing to compare. For text {a, b, c} and other {a, c}, b is
  // added and `before` becomes {0, 1, 1}.
  if (before.empty() || after.empty()) {
    for (; at < head + after.size(); ++at) {
      alignment.added[at] = true;
      alignment.before[at] = in_other + before.size();
    }
    return alignment;
  }
  // `other` is the old side, so SES_ADD marks lines found only in `text`. For middles {p, q} and
  // {q, r} with no head, p is deleted, q gets position 1 and r is added at 2.
  dtl::Diff<std::string> diff(before, after);
  diff.compose();
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_DELETE) {
      // A deleted line has no place in `text`, so only the position in `other` moves on.
      ++in_other;
      continue;
    }
    alignment.added[at] = info.type == dtl::SES_ADD;
    alignment.before[at] = in_other;
    if (info.type == dtl::SES_COMMON) ++in_other;
    ++at;
  }
  return alignment;
}

std::vector<bool> lines_not_in(std::span<const std::string> text, std::span<const std::string> other) {
  return align_lines(text, other).added;
}

}  // namespace kelm::platform::diff
