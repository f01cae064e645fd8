// How the conflict dialog draws: title block, gauge, file and address, reason, the excerpt
// blocks between two dividers, the option rows, and the key help.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm_cli/tui/conflict_handler/candidate_layout.h"
#include "kelm_cli/tui/conflict_handler/conflict_resolver.h"
#include "kelm_cli/tui/conflict_handler/line_focus.h"
#include "kelm_cli/tui/conflict_handler/text_excerpt.h"
#include "kelm_cli/tui/term/block.h"
#include "kelm_cli/tui/term/gauge.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::conflict_handler {
namespace {

namespace colors = term::colors;
using term::Rect;

// One row for the rule above the options and one for each of the five texts below.
constexpr std::uint16_t kMaxOptionRows = 6;
constexpr std::string_view kKeyHelp = "↑↓ select  Enter/1-9 choose  e whole text  PgUp/PgDn scroll  d defer  q abort";
// The order matters: the selection counts the shown entries from the top, and the compact texts
// below follow the same order.
constexpr std::string_view kOptionTexts[] = {
    "[d] defer (skip; record in report)",
    "[s] use external file (paste a path)",
    "[k] keep existing file in out dir (don't overwrite)",
    "[m] merge inside (answer each conflict in it)",
    "[q] abort merge",
};
// The same options on one row, for a screen too small for a row each.
constexpr std::string_view kCompactTexts[] = {"[d] defer", "[s] file", "[k] keep", "[m] merge inside", "[q] abort"};
// The index of the merge entry in both option arrays, so moving it in one means moving it in the
// other and changing this number.
constexpr std::size_t kMergeInsideOption = 3;
// Two border rows and one row of text; a lower block would show nothing.
constexpr std::uint16_t kFewestBlockRows = 3;

// Counts every byte that is not a UTF-8 continuation byte, so the three bytes of "…" count as one
// character.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Rows the wrapped text needs: each line its length over the width, rounded up, an empty line one.
std::uint16_t reason_rows(std::string_view text, std::uint16_t width) {
  std::size_t rows = 0;
  while (true) {
    const std::size_t end = text.find('\n');
    const std::size_t chars = char_count(text.substr(0, end));
    // Adding width - 1 before the division rounds up: 81 characters at width 40 give (81 + 39) /
    // 40 = 3 rows. The divisor is kept at 1 or more so that a zero width cannot divide by zero.
    rows += chars == 0 ? 1 : (chars + width - 1) / std::max<std::uint16_t>(width, 1);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // The cap of four rows keeps a long reason from pushing the excerpt blocks off the screen.
  return static_cast<std::uint16_t>(std::clamp<std::size_t>(rows, 1, 4));
}

// Splits at the same line breaks as reason_rows, so the rows counted there match the lines made
// here. An empty text gives one empty line.
term::Text text_lines(std::string_view text, const term::Style& style) {
  term::Text lines;
  while (true) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(std::string(text.substr(0, end)), style);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void put_text(term::Buffer& buffer, std::uint16_t x, std::uint16_t y, std::uint16_t width, std::string_view text,
              const term::Style& style) {
  // Rows below the buffer are dropped here, so callers need not check each row on a small screen.
  if (y >= buffer.area().bottom()) return;
  buffer.set_string(x, y, text, style, width);
}

// Takes the outer area rather than the inner one: the two tees land on the frame's side borders
// and replace them, so the frame must be drawn first. The loop starts at 2 because the tees take
// two columns; a width of 10 gets 8 dashes.
void draw_divider(term::Buffer& buffer, const Rect& area, std::uint16_t y) {
  std::string line = "├";
  for (std::uint16_t i = 2; i < area.width; ++i) line += "─";
  line += "┤";
  put_text(buffer, area.x, y, area.width, line, {});
}

void draw_excerpt_block(term::Buffer& buffer, const Rect& area, std::string title, term::Text content,
                        const term::Style& border_style) {
  term::Block block;
  block.title = term::Line(std::move(title));
  block.border_style = border_style;
  term::Paragraph{std::move(content), block}.render(area, buffer);
}

// Counts one digit and one more for each division by ten, so 0 to 9 give 1 and 120 gives 3.
std::size_t digit_count(std::size_t n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// The excerpt that fills a block, each line after its number in the text: the whole text when
// it fits, else where the focus looks.
term::Text block_text(const std::vector<std::string>& lines, const LineFocus& focus, const Rect& block) {
  // A text of one line (a single value, "(removed)") needs no number.
  const std::size_t number_width = lines.size() > 1 ? digit_count(lines.size()) : 0;
  // The borders take two columns. The checks here and below keep the unsigned subtractions from
  // wrapping in a very narrow block.
  const std::size_t inner = block.width > 2 ? block.width - 2u : 1u;
  // The gutter is the widest line number plus a blank. With 120 lines in a block 40 wide, the
  // gutter is 4, the inside 38, and each line is cut to 34 characters.
  const std::size_t gutter = number_width > 0 ? number_width + 1 : 0;
  const std::size_t width = inner > gutter ? inner - gutter : 1;
  term::Text text;
  for (ExcerptRow& row : focused_excerpt(lines, focus, block.height > 2 ? block.height - 2u : 1u, width)) {
    // A row without a number is the closing count of lines left out; it starts at the left edge,
    // without a gutter.
    if (!row.number) {
      text.emplace_back(std::move(row.text), term::fg(colors::dark_gray));
      continue;
    }
    if (number_width == 0) {
      text.emplace_back(std::move(row.text));
      continue;
    }
    // Numbers are right-aligned to the width of the last line's number, so the text columns line
    // up even when the rows shown are not consecutive.
    text.push_back(term::Line(std::vector<term::Span>{
        {fmt::format("{:>{}} ", *row.number, number_width), term::fg(colors::dark_gray)}, {std::move(row.text), {}}}));
  }
  return text;
}

void draw_gauge(term::Buffer& buffer, const Rect& row, const QuestionPlace& place, std::string_view counter) {
  // A total of zero counts as one, which avoids a division by zero, and the position is capped at
  // the total so the gauge cannot pass full.
  const std::uint64_t t = std::max<std::uint64_t>(place.total, 1);
  const std::uint64_t done = std::min(place.position, t);
  const double ratio = std::min(static_cast<double>(done) / static_cast<double>(t), 1.0);
  // Rounds to the nearest whole percent: question 3 of 8 is 37.5 and shows as 38%.
  const auto percent = static_cast<std::uint64_t>(std::lround(ratio * 100));
  term::Gauge gauge;
  gauge.ratio = ratio;
  gauge.label = term::Line(fmt::format("{}  ({}%, {} deferred)", counter, percent, place.deferred));
  gauge.style = term::fg(colors::cyan).with_bg(colors::dark_gray);
  gauge.render(row, buffer);
}

}  // namespace

// Used for both the frame's title and the gauge's label, and limited like the gauge: position 7
// with a total of 5 reads "question 5 of 5".
std::string ConflictResolver::counter_text() const {
  const std::uint64_t total = std::max<std::uint64_t>(place_.total, 1);
  return fmt::format("question {} of {}{}", std::min(place_.position, total), total, place_.complete ? "" : " so far");
}

// Fixes the rows at the top and bottom first, then fits the reason, and gives what remains between
// the two dividers to the blocks and options. The dividers come after the frame because they
// overwrite its sides.
void ConflictResolver::render(const Rect& area, term::Buffer& buffer) const {
  buffer.clear(area);
  term::Block frame;
  frame.title = term::Line(fmt::format(" kelm merge: {} ", counter_text()));
  frame.render(area, buffer);
  // Below this size only the frame is drawn; the row arithmetic further down relies on at least
  // four rows.
  if (area.width < 4 || area.height < 4) return;

  const Rect inner = area.inner(1);
  const auto row = [&](unsigned offset) { return static_cast<std::uint16_t>(area.y + offset); };
  // Three rows from the end: the divider, the key help and the frame's bottom border. In an area
  // of 24 rows from row 0 these are rows 21, 22 and 23.
  const auto bottom_divider = static_cast<std::uint16_t>(area.y + area.height - 3);
  draw_gauge(buffer, Rect{inner.x, row(1), inner.width, 1}, place_, counter_text());
  put_text(buffer, inner.x, row(2), inner.width, file_, {});
  if (row(3) < inner.bottom())
    put_text(buffer, inner.x, row(3), inner.width, fmt::format("  {}", fmt::join(address_, " / ")),
             term::fg(colors::cyan));

  // A small screen gives up the blank row under the address, then rows of the reason, before it
  // gives up a block: the base game and every candidate keep one.
  const std::string reason = fmt::format("why: {}", reason_);
  std::uint16_t reason_height = reason_rows(reason, inner.width);
  std::uint16_t reason_top = row(5);
  // The rows left between the dividers for a given place of the reason, or 0 when the dividers
  // touch, where the subtraction would wrap.
  const auto between_for = [&](std::uint16_t top, std::uint16_t height) {
    const unsigned divider = std::min<unsigned>(bottom_divider, top + height);
    return divider + 1 < bottom_divider ? bottom_divider - divider - 1u : 0u;
  };
  // Example with 24 rows, three candidates and a reason of three rows: the blocks need 3 * 4 + 1 =
  // 13 rows. Starting at row 5 the divider is at 8 and leaves 12, so the reason moves up to row 4,
  // which leaves 13, and it keeps all its rows.
  if (between_for(reason_top, reason_height) < fewest_block_rows()) reason_top = row(4);
  while (reason_height > 1 && between_for(reason_top, reason_height) < fewest_block_rows()) --reason_height;
  const auto divider = static_cast<std::uint16_t>(std::min<unsigned>(bottom_divider, reason_top + reason_height));
  // On a very low screen the divider is held at the bottom one and can lie at or above the
  // reason's first row; the reason is then left out, and the height below cannot wrap.
  if (reason_top < divider) {
    term::Paragraph paragraph{text_lines(reason, term::fg(colors::yellow))};
    paragraph.wrap = true;
    paragraph.render(Rect{inner.x, reason_top, inner.width, static_cast<std::uint16_t>(divider - reason_top)}, buffer);
  }
  draw_divider(buffer, area, divider);

  if (divider + 1 < bottom_divider) {
    const auto between = static_cast<std::uint16_t>(bottom_divider - divider - 1);
    const bool compact = compact_options(between);
    // One row more than the options, for the rule that render_options draws first.
    const auto full_rows = static_cast<std::uint16_t>(std::min<std::size_t>(kMaxOptionRows, option_count() + 1));
    // Options are served first and never get more than the rows between the dividers, so the
    // blocks' share below cannot go negative.
    const std::uint16_t options = std::min<std::uint16_t>(between, compact ? 1 : full_rows);
    const auto blocks = static_cast<std::uint16_t>(between - options);
    const auto top = static_cast<std::uint16_t>(divider + 1);
    const Rect section{inner.x, top, inner.width, blocks};
    // Only the blocks give way to the whole text; the options stay visible in both views.
    if (expanded_) {
      render_expanded(section, buffer);
    } else {
      render_blocks(section, buffer);
    }
    const Rect options_area{inner.x, static_cast<std::uint16_t>(top + blocks), inner.width, options};
    if (compact) {
      render_compact_options(options_area, buffer);
    } else {
      render_options(options_area, buffer);
    }
  }
  draw_divider(buffer, area, bottom_divider);
  put_text(buffer, inner.x, static_cast<std::uint16_t>(area.y + area.height - 2), inner.width, kKeyHelp,
           term::fg(colors::dark_gray));
}

// A small screen lists the options on one row, so that every candidate keeps a block.
bool ConflictResolver::compact_options(std::uint16_t between) const {
  // Compares the full list plus the smallest blocks for the base game and all candidates. With
  // three candidates and four options that is 5 + 3 * 4 = 17 rows, so 14 rows between the dividers
  // lead to the compact row.
  const std::size_t full = std::min<std::size_t>(kMaxOptionRows, option_count() + 1);
  return between < full + kFewestBlockRows * (candidates_.size() + 1);
}

// The blocks at their smallest and the options on one row.
std::uint16_t ConflictResolver::fewest_block_rows() const {
  // Limited before the cast, since a count above 16 bits would wrap to a small number and make a
  // crowded screen look roomy.
  return static_cast<std::uint16_t>(std::min<std::size_t>(kFewestBlockRows * (candidates_.size() + 1) + 1, UINT16_MAX));
}

void ConflictResolver::render_blocks(const Rect& section, term::Buffer& buffer) const {
  std::vector<BlockRows> candidate_rows;
  for (const CandidateRow& candidate : candidates_)
    candidate_rows.push_back({excerpt_rows_wanted(candidate.lines.size(), candidate.focus),
                              excerpt_rows_needed(candidate.lines.size(), candidate.focus)});
  const BlockRows vanilla_rows = has_vanilla_ ? BlockRows{excerpt_rows_wanted(vanilla_lines_.size(), vanilla_focus_), 1}
                                              : BlockRows{};
  // Where the base game's block would leave a candidate out, the candidates go first.
  const bool base_shown = candidates_.empty() || every_block_fits(section.height, candidates_.size()) ||
                          section.height < kFewestBlockRows * candidates_.size();
  // Shifts block positions to candidate numbers when the base game's block is left out. The first
  // candidate then takes the base game's place in the layout call; front() has an element there
  // because an empty list always shows the base.
  const std::size_t skip = base_shown ? 0 : 1;
  const CandidateBlocks blocks =
      base_shown ? layout_candidate_blocks(section.height, vanilla_rows, candidate_rows)
                 : layout_candidate_blocks(section.height, candidate_rows.front(), std::span(candidate_rows).subspan(1));

  std::optional<term::Constraint> note;
  if (blocks.note) note = term::Constraint::length(1);
  std::vector<term::Constraint> constraints = candidate_constraints(blocks.heights, note);
  constraints.push_back(term::Constraint::min(0));  // rows left over stay blank
  // The parts come in the order of the constraints: one for each block, then the note's row if
  // there is one, then the blank rest.
  const std::vector<Rect> parts = term::split(section, term::Direction::vertical, constraints);

  for (std::size_t i = 0; i < blocks.heights.size(); ++i) {
    // With the base game left out, i = 0 gives at = 1, which is candidates_[0]. The same number is
    // shown in the title, so it stays the same whether or not the base block is drawn.
    const std::size_t at = i + skip;  // 0 is the base game's block
    if (at == 0) {
      term::Text text = has_vanilla_ ? block_text(vanilla_lines_, vanilla_focus_, parts[0])
                                     : term::Text{term::Line("(not in the base game)", term::fg(colors::dark_gray))};
      draw_excerpt_block(buffer, parts[0],
                         fmt::format(" base game{} ", vanilla_around_ ? " (not here; what encloses it)" : ""),
                         std::move(text), {});
      continue;
    }
    const CandidateRow& candidate = candidates_[at - 1];
    // The marker shows the choice where colours do not (NO_COLOR, a monochrome terminal).
    const bool chosen = at - 1 == selected_;
    const term::Style border = chosen ? term::fg(colors::cyan).with(term::modifier::bold) : term::Style{};
    draw_excerpt_block(buffer, parts[i], fmt::format(" {}[{}] {} ", chosen ? "❯ " : "", at, candidate.detail),
                       block_text(candidate.lines, candidate.focus, parts[i]), border);
  }
  if (blocks.note) {
    const Rect& row = parts[blocks.heights.size()];
    put_text(buffer, row.x, row.y, row.width,
             fmt::format("({} more candidates not shown — resize terminal)", blocks.hidden),
             term::fg(colors::dark_gray));
  }
}

std::string ConflictResolver::expanded_title() const {
  // selected_ runs through the candidates first and the option rows after them, so a value past
  // the candidates means an option is selected.
  if (selected_ < candidates_.size())
    return fmt::format(" [{}] {}: the whole text (e: back) ", selected_ + 1, candidates_[selected_].detail);
  return " base game: the whole text (e: back) ";
}

// The selected candidate's whole text (the base game's on an option row), from the scrolled line.
void ConflictResolver::render_expanded(const Rect& section, term::Buffer& buffer) const {
  // Besides leaving no room for text, fewer than two rows would make the subtraction of the
  // borders wrap.
  if (section.height < kFewestBlockRows) return;
  const std::vector<std::string>& lines = expanded_lines();
  const std::size_t rows = section.height - 2u;
  const std::string text = lines.empty() ? std::string("(nothing)") : excerpt_from(lines, scroll_, rows, section.width);
  draw_excerpt_block(buffer, section, expanded_title(), text_lines(text, {}), term::fg(colors::cyan));
}

void ConflictResolver::render_options(const Rect& area, term::Buffer& buffer) const {
  if (area.height == 0) return;
  put_text(buffer, area.x, area.y, area.width, "  ─────", term::fg(colors::dark_gray));
  // Counts only the options shown, while i walks the whole array. Without the merge entry and with
  // three candidates, "[q]" is row 3 and is highlighted when selected_ is 6; whatever moves the
  // selection must count the same way.
  std::size_t row = 0;
  for (std::size_t i = 0; i < std::size(kOptionTexts); ++i) {
    if (i == kMergeInsideOption && !merge_inside_) continue;
    // The rule takes the first row, so an area of height 4 holds three options and the rest are
    // left out.
    if (row + 1 >= area.height) break;
    const bool selected = selected_ == candidates_.size() + row;
    const term::Style style = selected ? term::fg(colors::yellow).with(term::modifier::bold) : term::Style{};
    put_text(buffer, area.x, static_cast<std::uint16_t>(area.y + 1 + row), area.width,
             fmt::format("{} {}", selected ? "❯" : " ", kOptionTexts[i]), style);
    ++row;
  }
}

void ConflictResolver::render_compact_options(const Rect& area, term::Buffer& buffer) const {
  if (area.height == 0) return;
  std::string line;
  // The same numbering as in render_options, so the selection stays on the same option when a
  // resize switches between the two forms.
  std::size_t row = 0;
  for (std::size_t i = 0; i < std::size(kCompactTexts); ++i) {
    if (i == kMergeInsideOption && !merge_inside_) continue;
    const bool selected = selected_ == candidates_.size() + row;
    // The marker is the only sign of the selection here, as the whole row is drawn in one style.
    // An unselected entry gets a blank instead, so the texts do not shift.
    line += fmt::format("{}{} ", selected ? "❯" : " ", kCompactTexts[i]);
    ++row;
  }
  put_text(buffer, area.x, area.y, area.width, line, {});
}

}  // namespace kelm_cli::tui::conflict_handler
