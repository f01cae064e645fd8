/*
 * Turns script text into display lines and cuts them to a page. script_lines splits a text, and
 * excerpt_from picks a range of such lines and passes each through truncate_chars. Cuts are made
 * at character starts, which needs well-formed UTF-8, so the text is repaired before it is
 * measured.
 */
#include "kelm_cli/tui/conflict_handler/text_excerpt.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "kelm/util/utf8_validate.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

constexpr std::string_view kEllipsis = "…";

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset after the first `n` scalar values of well-formed UTF-8 (the end when shorter),
// and whether the text goes on past them.
std::size_t scalar_prefix_end(std::string_view text, std::size_t n, bool& longer) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    // Stops only at the start of a further character, so a text of exactly n is not longer. For
    // "a…b" and n = 2 the result is byte 4.
    if (count == n) {
      longer = true;
      return i;
    }
    ++count;
  }
  longer = false;
  return text.size();
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) {
  if (n == 0) return std::string(kEllipsis);
  const std::string valid = kelm::util::to_lossy_utf8(text);
  bool longer = false;
  scalar_prefix_end(valid, n, longer);
  if (!longer) return valid;
  // One character fewer leaves room for the ellipsis: "abcdef" with n = 4 becomes "abc…".
  std::string cut = valid.substr(0, scalar_prefix_end(valid, n - 1, longer));
  cut += kEllipsis;
  return cut;
}

std::vector<std::string> script_lines(std::string_view text) {
  std::string expanded;
  for (const char c : text) {
    if (c == '\t') expanded += "  ";
    else expanded += c;
  }
  while (!expanded.empty() && (expanded.back() == '\r' || expanded.back() == '\n')) expanded.pop_back();

  std::vector<std::string> all;
  std::string_view rest = expanded;
  while (true) {
    const std::size_t end = rest.find('\n');
    all.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return all;
}

std::string excerpt_from(const std::vector<std::string>& all, std::size_t first, std::size_t lines, std::size_t chars) {
  if (lines == 0) return {};
  // A start past the end falls back to the last line, which also keeps the subtraction below from
  // wrapping.
  first = std::min(first, all.empty() ? 0 : all.size() - 1);
  std::vector<std::string> shown;
  const std::size_t left = all.size() - first;
  // A single row shows the line itself rather than how many follow it.
  const bool cut = left > lines && lines > 1;
  // The count takes one of the rows: with 8 lines left and 5 rows, 4 are shown and "4 more lines"
  // follows.
  const std::size_t kept = cut ? lines - 1 : std::min(left, lines);
  for (std::size_t i = 0; i < kept; ++i) shown.push_back(truncate_chars(all[first + i], chars));
  if (cut) shown.push_back(fmt::format("… ({} more lines)", left - kept));
  return fmt::format("{}", fmt::join(shown, "\n"));
}

}  // namespace kelm_cli::tui::conflict_handler
