/*
 * Applies byte-range edits to a text and finds the statements they land in. Both functions take
 * offsets into the text before any edit and sort the edits themselves. overlapping_repairs expects
 * statements parsed from the result of apply_source_edits for the same edits.
 */
#include "kelm/merge/transform/input/source_edits.h"

#include <fmt/format.h>

#include <limits>

namespace kelm::merge::transform::input {
namespace {

using project::transform::SourceEdit;

// UTF-8 continuation bytes have the form 10xxxxxx. In the two-byte character C3 A9, offsets 0 and
// 2 are boundaries and 1 is not.
bool on_char_boundary(std::string_view text, std::uint64_t at) {
  if (at > text.size()) return false;
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool matches(std::string_view text, const SourceEdit& edit) {
  // The order test comes first so that the subtraction cannot wrap. An insertion has equal ends
  // and an empty `expected`.
  return edit.start <= edit.end && on_char_boundary(text, edit.start) && on_char_boundary(text, edit.end) &&
         edit.end - edit.start == edit.expected.size() &&
         text.substr(edit.start, edit.end - edit.start) == edit.expected;
}

}  // namespace

std::expected<std::string, std::string> apply_source_edits(std::string_view text, std::span<const SourceEdit> edits) {
  const std::vector<SourceEdit> sorted = project::transform::sorted_by_range(edits);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Ranges 0..3 and 3..5 may touch, but an insertion at 3 and a replacement of 3..5 share a
    // start and are refused.
    if (sorted[i - 1].end > sorted[i].start || sorted[i - 1].start == sorted[i].start) {
      return std::unexpected(std::string("repair edits overlap in the original source"));
    }
  }
  for (const SourceEdit& edit : sorted) {
    if (!matches(text, edit)) {
      return std::unexpected(
          fmt::format("repair at UTF-8 range {}..{} does not match its expected original text", edit.start, edit.end));
    }
  }
  std::string out(text);
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    out.replace(it->start, it->end - it->start, it->replacement);
  }
  return out;
}

std::vector<TouchedLines> overlapping_repairs(std::span<const game::eu4::script::parser::AstStatement> statements,
                                              std::span<const SourceEdit> edits) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::vector<TouchedLines> touched;
  // Total growth from the earlier edits. Once 10..14 has become ten bytes it is 6, so an edit at
  // 20 is looked for at 26.
  std::int64_t shift = 0;
  for (const SourceEdit& edit : project::transform::sorted_by_range(edits)) {
    std::uint64_t begin = edit.start;
    if (shift < 0) {
      const auto back = static_cast<std::uint64_t>(-shift);
      begin = begin < back ? 0 : begin - back;
    } else {
      const auto forward = static_cast<std::uint64_t>(shift);
      begin = begin > kMax - forward ? kMax : begin + forward;
    }
    const std::uint64_t end =
        begin > kMax - edit.replacement.size() ? kMax : begin + edit.replacement.size();
    shift += static_cast<std::int64_t>(edit.replacement.size()) - static_cast<std::int64_t>(edit.end - edit.start);
    for (const auto& statement : statements) {
      if (statement.is_comment()) continue;
      const auto span = statement.span();
      // Both comparisons are inclusive, so a deletion, where `begin` equals `end`, still marks a
      // statement it borders on.
      if (span.start.offset <= end && span.end.offset >= begin) {
        touched.push_back({span.start.line, span.end.line, true});
      }
    }
  }
  return touched;
}

}  // namespace kelm::merge::transform::input
