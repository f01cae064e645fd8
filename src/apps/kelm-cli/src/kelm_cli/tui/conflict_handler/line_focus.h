#pragma once
// Where an excerpt of one version in the conflict dialog looks: first at the lines that set it
// apart from the other versions (what the user decides between), then at those where it leaves
// the base game, and never at the unchanged top of a long definition. A block too small for its
// whole text shows those lines first, numbered, and is cut with "…" only after them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelm_cli::tui::conflict_handler {

struct LineFocus {
  std::size_t start = 0;             // the first line an excerpt shows
  std::vector<std::size_t> key;      // lines no other version has, in text order
  std::vector<std::size_t> changed;  // further lines the base game lacks, in text order
};

// The focus of `lines` among `others` (the other candidates' texts) over `base`, when there is one
// at the place itself. Lines set apart from the others are the key; when there are none (the others
// hold every line too), the lines the base game lacks are. A version that shares no line with this
// one (a removal) sets nothing apart, and comments and blank lines count only when nothing else
// differs.
LineFocus candidate_focus(const std::vector<std::string>& lines,
                          std::span<const std::vector<std::string>* const> others,
                          const std::vector<std::string>* base);

// The focus of the base game's text, given the candidates' texts and their foci: it starts at the
// place where the first candidate's excerpt starts (the line there, or the last one of substance
// before what the candidate adds), and its key lines are those the candidates remove or rewrite,
// comments and blank lines aside.
LineFocus base_focus(const std::vector<std::string>& base, std::span<const std::vector<std::string>* const> candidates,
                     std::span<const LineFocus> foci);

// One row of an excerpt: a line of the text with its number (from 1), or the closing count of
// the lines left out.
struct ExcerptRow {
  std::optional<std::size_t> number;
  std::string text;
};

// At most `rows` rows of `lines`, each cut to `width` characters: the whole text when it fits;
// else from `focus.start` on, the key lines first, then the changed lines, then those that follow
// the start, shown in text order. The last row counts the lines left out when the key lines leave
// room for it.
std::vector<ExcerptRow> focused_excerpt(const std::vector<std::string>& lines, const LineFocus& focus, std::size_t rows,
                                        std::size_t width);

// The rows an excerpt can fill at most, and the rows it needs to show its key lines.
std::size_t excerpt_rows_wanted(std::size_t line_count, const LineFocus& focus);
std::size_t excerpt_rows_needed(std::size_t line_count, const LineFocus& focus);

}  // namespace kelm_cli::tui::conflict_handler
