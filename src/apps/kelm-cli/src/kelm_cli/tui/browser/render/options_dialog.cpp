// The analysis options dialog: one row per option with its check box and the flag it stands
// for, the command the options give, and the dialog's keys.
#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/dialog_box.h"
#include "kelm_cli/tui/browser/render/dialogs.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/padding.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

// Column width of the labels, so that the details behind them line up. The longest check box
// label, the ancestor row with its "not ready" note, takes 52 characters and still fits; a longer
// label would push its own detail to the right.
constexpr std::size_t kOptionLabelWidth = 58;

// Both boxes are one character, so switching an option does not shift its label.
std::string_view check_box(bool on) { return on ? "■" : "□"; }

// `detail` is a view and owns nothing: its text must outlive the row, as the string literals in
// `option_rows` do.
struct OptionRow {
  std::string label;
  std::string_view detail;
};

// The order matters: `draw_options_dialog` compares the selected option with the index in this
// list, so a row moved or inserted here changes which option appears selected. The first box is on
// when its flag is absent, hence the "off =" in its detail. The workers row has no box; two
// leading blanks keep its text in line with the others.
std::vector<OptionRow> option_rows(const app::App& app) {
  return {
      {fmt::format("{} Use the EU4 base as ancestor{}", check_box(app.use_game_base),
                   app.base_data_ready ? "" : " (base data not ready)"),
       "off = --no-game-base"},
      {fmt::format("{} GUI scroll merge", check_box(app.gui_scroll_merge)), "--gui-scroll-merge"},
      {fmt::format("{} Ignore replace_path", check_box(app.ignore_replace_path)), "--ignore-replace-path"},
      {fmt::format("{} Use supported fallbacks", check_box(app.force)), "--force"},
      {fmt::format("  Workers  ◀ {} ▶", app.workers), "speed only; same output"},
  };
}

// The highlight covers the label with its padding, so the selected row shows a bar of equal length
// whatever the text; the detail keeps the hint look.
term::Line option_line(const OptionRow& row, bool selected) {
  const term::Style cyan = term::fg(term::colors::cyan);
  const term::Style label =
      selected ? term::Style{}.with_fg(term::colors::black).with_bg(term::colors::cyan).with(term::modifier::bold)
               : term::Style{};
  return term::Line(std::vector<term::Span>{
      {selected ? std::string(selected_row_symbol) : "  ", cyan},
      {padded_right(row.label, kOptionLabelWidth), label},
      hint_text(fmt::format("  {}", row.detail)),
  });
}

term::Line options_keys_line() {
  std::vector<term::Span> spans{term::Span{"  ", {}}};
  for (const auto& [key, label] : {std::pair{"↑↓", " select  "}, std::pair{"Space", " toggle  "},
                                   std::pair{"←→", " workers  "}, std::pair{"Esc", " close"}}) {
    spans.push_back(key_chip(key));
    spans.push_back(term::Span{label, {}});
  }
  return term::Line(std::move(spans));
}

}  // namespace

// Rows and command are built anew from `app` at each draw, so nothing here has to be kept in step
// with a change of the options.
void draw_options_dialog(const app::App& app, term::Buffer& buffer) {
  term::Text lines;
  const std::vector<OptionRow> rows = option_rows(app);
  for (std::size_t r = 0; r < rows.size(); ++r) lines.push_back(option_line(rows[r], app.options_dialog == r));
  lines.emplace_back();
  lines.emplace_back("  Options apply to the next analysis and are not saved.", hint_style);
  lines.push_back(term::Line(std::vector<term::Span>{hint_text("  CLI  "),
                                                     {app.cli_command(), term::fg(term::colors::gray)}}));
  lines.push_back(options_keys_line());
  // Measured before the call, because `lines` is moved away in the next statement.
  const std::uint16_t height = dialog_height(lines);
  draw_dialog(DialogLook{" Analysis options ", term::colors::cyan, 90, height, false}, std::move(lines), buffer);
}

}  // namespace kelm_cli::tui::browser::render
