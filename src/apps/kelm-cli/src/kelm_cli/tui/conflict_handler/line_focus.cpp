#include "kelm_cli/tui/conflict_handler/line_focus.h"

#include <algorithm>

#include <fmt/format.h>

#include "kelm/platform/diff/changed_lines.h"
#include "kelm_cli/tui/conflict_handler/text_excerpt.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

using kelm::platform::diff::lines_not_in;

// A text short enough to be shown whole wherever it is asked about.
constexpr std::size_t kShortText = 8;

// Lines of `lines` that `other` lacks, or nothing when the two share no line at all: a version
// that has nothing in common with this one (a removal, say) says nothing about where to look.
std::optional<std::vector<bool>> apart_from(const std::vector<std::string>& lines, const std::vector<std::string>& other) {
  std::vector<bool> apart = lines_not_in(lines, other);
  if (!lines.empty() && std::ranges::all_of(apart, [](bool b) { return b; })) return std::nullopt;
  return apart;
}

// Lines that are neither blank nor a comment.
bool significant(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first != std::string_view::npos && line[first] != '#';
}

// The flagged lines, in text order; only the significant ones when there are any.
std::vector<std::size_t> flagged_lines(const std::vector<std::string>& lines, const std::vector<bool>& flags) {
  std::vector<std::size_t> all;
  std::vector<std::size_t> meaningful;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!flags[i]) continue;
    all.push_back(i);
    if (significant(lines[i])) meaningful.push_back(i);
  }
  return meaningful.empty() ? all : meaningful;
}

// The base game's line at the place where `candidate`'s line `at` stands: its counterpart, the
// base line it rewrites, or the last line of substance before what it adds.
std::size_t place_in_base(const std::vector<std::string>& base, const std::vector<std::string>& candidate, std::size_t at) {
  const auto alignment = kelm::platform::diff::align_lines(candidate, base);
  std::size_t place = std::min(alignment.before[at], base.size());
  if (!alignment.added[at]) return std::min(place, base.size() - 1);
  // The base lines the candidate's lines replace, right before or right at them.
  const std::vector<bool> removed = lines_not_in(base, candidate);
  std::size_t run = place;
  while (run > 0 && removed[run - 1]) --run;
  for (std::size_t i = run; i < base.size() && (i < place || removed[i]); ++i)
    if (significant(base[i])) return i;
  while (place > 0 && !significant(base[place - 1])) --place;
  return place > 0 ? place - 1 : 0;
}

}  // namespace

LineFocus candidate_focus(const std::vector<std::string>& lines,
                          std::span<const std::vector<std::string>* const> others,
                          const std::vector<std::string>* base) {
  std::vector<bool> apart(lines.size(), false);
  for (const std::vector<std::string>* other : others) {
    const auto flags = apart_from(lines, *other);
    if (!flags) continue;
    for (std::size_t i = 0; i < lines.size(); ++i) apart[i] = apart[i] || (*flags)[i];
  }
  std::vector<bool> fresh(lines.size(), false);
  if (base != nullptr) fresh = lines_not_in(lines, *base);
  for (std::size_t i = 0; i < lines.size(); ++i) fresh[i] = fresh[i] && !apart[i];
  LineFocus focus{0, flagged_lines(lines, apart), flagged_lines(lines, fresh)};
  // The others hold every line of this version: what sets it apart is where it leaves the base.
  if (focus.key.empty()) std::swap(focus.key, focus.changed);
  if (!focus.key.empty()) focus.start = focus.key.front();
  return focus;
}

LineFocus base_focus(const std::vector<std::string>& base, std::span<const std::vector<std::string>* const> candidates,
                     std::span<const LineFocus> foci) {
  LineFocus focus;
  if (base.empty()) return focus;
  std::vector<bool> gone(base.size(), false);
  std::optional<std::size_t> place;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const auto flags = apart_from(base, *candidates[c]);
    if (!flags) continue;
    for (std::size_t i = 0; i < base.size(); ++i) gone[i] = gone[i] || (*flags)[i];
    if (!place && c < foci.size() && !foci[c].key.empty())
      place = place_in_base(base, *candidates[c], foci[c].start);
  }
  // What the candidates take away counts only where it is more than comments and blank lines.
  for (std::size_t i = 0; i < base.size(); ++i)
    if (gone[i] && significant(base[i])) focus.key.push_back(i);
  if (place) focus.start = *place;
  else if (!focus.key.empty()) focus.start = focus.key.front();
  std::erase_if(focus.key, [&](std::size_t i) { return i < focus.start; });
  return focus;
}

std::size_t excerpt_rows_wanted(std::size_t line_count, const LineFocus& focus) {
  if (line_count <= kShortText) return std::max<std::size_t>(line_count, 1);
  return std::max<std::size_t>(line_count - std::min(focus.start, line_count), 1);
}

std::size_t excerpt_rows_needed(std::size_t line_count, const LineFocus& focus) {
  const std::size_t from_start = line_count - std::min(focus.start, line_count);
  return std::clamp<std::size_t>(focus.key.size(), 1, std::max<std::size_t>(from_start, 1));
}

std::vector<ExcerptRow> focused_excerpt(const std::vector<std::string>& lines, const LineFocus& focus, std::size_t rows,
                                        std::size_t width) {
  std::vector<ExcerptRow> out;
  if (rows == 0) return out;
  const auto row = [&](std::size_t i) { return ExcerptRow{i + 1, truncate_chars(lines[i], width)}; };
  if (lines.size() <= rows) {
    for (std::size_t i = 0; i < lines.size(); ++i) out.push_back(row(i));
    return out;
  }
  const std::size_t start = std::min(focus.start, lines.size() - 1);
  // The key lines are never given up for the count of what is left out.
  const bool counted = rows > std::max<std::size_t>(focus.key.size(), 1) && lines.size() - start > rows;
  const std::size_t budget = counted ? rows - 1 : rows;
  std::vector<bool> taken(lines.size(), false);
  std::size_t count = 0;
  const auto take = [&](std::size_t i) {
    if (count < budget && i >= start && i < lines.size() && !taken[i]) {
      taken[i] = true;
      ++count;
    }
  };
  for (const std::size_t i : focus.key) take(i);
  for (const std::size_t i : focus.changed) take(i);
  for (std::size_t i = start; i < lines.size(); ++i) take(i);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (taken[i]) out.push_back(row(i));
  if (counted) out.push_back(ExcerptRow{std::nullopt, fmt::format("… ({} more lines)", lines.size() - count)});
  return out;
}

}  // namespace kelm_cli::tui::conflict_handler
