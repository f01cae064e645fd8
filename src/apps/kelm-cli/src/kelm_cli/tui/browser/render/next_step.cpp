// The Next step panel: one message saying what the user can do now, in the colour that also
// draws the panel's border, and the analysis command the options give.
#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/playset_view.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {
namespace {

namespace colors = term::colors;

// Text of the message, or a key shown as its chip.
struct MessagePiece {
  std::string text;
  // Being false by default, it lets a piece written as a bare string in the lists below count as
  // text; keys go through key_piece.
  bool key = false;
};

// The pieces are joined in order on one line, so each text brings its own blanks around the keys.
struct NextStepMessage {
  term::Color colour;
  std::vector<MessagePiece> pieces;
};

MessagePiece key_piece(std::string key) { return MessagePiece{std::move(key), true}; }

// Zero can mean no inspection, no playset or an empty one; next_step_message tells these apart by
// its other tests.
std::size_t playset_mod_count(const app::App& app) {
  return app.inspection && app.inspection->playset ? app.inspection->playset->mods.size() : 0;
}

// Written for an input that is not ready. One issue reads "1 issue listed below. Fix it", three
// read "3 issues listed below. Fix them"; the missing dependencies in the Issues panel are not
// part of this number.
NextStepMessage blocked_message(const app::App& app) {
  const std::size_t n = app.inspection ? app.inspection->issues.size() : 0;
  return {colors::red,
          {{fmt::format("✖ Analysis is blocked by {} issue{} listed below. Fix {}, then press ", n, n == 1 ? "" : "s",
                        n == 1 ? "it" : "them")},
           key_piece("r"),
           {"."}}};
}

// The decisions the merge at a terminal asks, counted as its dialog and the text review count
// them; the units that hold them beside.
std::string open_work(const app::App& app, std::uint64_t units) {
  const std::string in_units = fmt::format("{} unit{}", units, units == 1 ? "" : "s");
  const std::uint64_t decisions = app.analysis() ? app.analysis()->counts.open_decisions : 0;
  // Units can be open while the analysis counts no decisions; the text then speaks of units alone,
  // as in "1 unit holds open conflicts". Otherwise 3 decisions in 2 units give "3 open decisions
  // (one per conflicting definition) in 2 units".
  if (decisions == 0) return fmt::format("{} hold{} open conflicts", in_units, units == 1 ? "s" : "");
  return fmt::format("{} open decision{} (one per conflicting definition) in {}", decisions, decisions == 1 ? "" : "s",
                     in_units);
}

// Covers what the phase or a pending line already settles. An error line outranks an info line,
// and both outrank the phase, so a fresh result of an action is seen even after an analysis. An
// empty result hands the decision to the input checks in next_step_message.
std::optional<NextStepMessage> phase_message(const app::App& app) {
  if (app.error_line) return NextStepMessage{colors::red, {{fmt::format("✖ {}", message_display(*app.error_line))}}};
  if (app.info_line) return NextStepMessage{colors::cyan, {{fmt::format("✔ {}", message_display(*app.info_line))}}};
  if (std::holds_alternative<app::phase::Inspecting>(app.phase))
    return NextStepMessage{colors::cyan, {{"◌ Inspecting the installed EU4 game and launcher playset…"}}};
  if (std::holds_alternative<app::phase::Analyzed>(app.phase)) {
    // The browser's analysis asks nothing: a merge at a terminal puts the conflicts to the user.
    if (const std::uint64_t open = app.open_conflict_units(); open > 0)
      return NextStepMessage{colors::yellow,
                             {{fmt::format("⚠ {}. To answer them, run `{}` at a terminal; press ", open_work(app, open),
                                           app.answer_command())},
                              key_piece("i"),
                              {" for the review."}}};
    return NextStepMessage{colors::green, {{"✔ Analysis complete. Press "}, key_piece("i"), {" to return to the review."}}};
  }
  if (std::holds_alternative<app::phase::AnalysisFailed>(app.phase))
    return NextStepMessage{
        colors::red, {{"✖ The analysis failed; the reason is under Issues. Press "}, key_piece("r"), {" to inspect and try again."}}};
  return std::nullopt;
}

// The first test that holds decides, so the order is the order in which the user has to act:
// phase, base data, broken mods, then ready. The cases after that explain why no analysis can
// start.
NextStepMessage next_step_message(const app::App& app) {
  if (auto message = phase_message(app)) return std::move(*message);
  // Asked just when the game base is in use, so turning it off with o lets the checks below go on
  // without base data. An input that is not ready skips this and the next test and is reported as
  // blocked further down.
  if (app.analysis_input_ready && app.use_game_base && !app.base_data_ready)
    return {colors::yellow,
            {{"⚠ The EU4 base data is not ready. Press "}, key_piece("B"), {" to build it here, or "}, key_piece("o"),
             {" to turn off the EU4 base as ancestor (--no-game-base)."}}};
  if (const std::size_t problems = app.problem_mods().size(); app.analysis_input_ready && problems > 0)
    return {colors::yellow,
            {{fmt::format("⚠ {} of {} mods cannot be analyzed. Press ", problems, playset_mod_count(app))},
             key_piece("X"), {" to exclude them (or "}, key_piece("x"), {" on one), then "}, key_piece("a"), {"."}}};
  if (app.can_analyze()) {
    // The count is of effective exclusions; when there are none, the message can speak of all the
    // playset's mods.
    if (const std::size_t excluded = app.effective_exclusions().size(); excluded > 0)
      return {colors::green,
              {{fmt::format("✔ Ready without {} excluded mods. Press ", excluded)}, key_piece("a"),
               {fmt::format(" to analyze the other {}.", app.included_count())}}};
    return {colors::green,
            {{"✔ Ready. Press "}, key_piece("a"), {fmt::format(" to analyze all {} mods.", playset_mod_count(app))}}};
  }
  // From here on no analysis can start. A blocked input is named first, then a playset without
  // mods; what remains is a playset that has mods but none included, which is why the last message
  // needs no test.
  if (!app.analysis_input_ready) return blocked_message(app);
  if (playset_mod_count(app) == 0) return {colors::yellow, {{fmt::format("⚠ {}", app.empty_playset_text())}}};
  return {colors::yellow, {{"⚠ Every mod is excluded. Press "}, key_piece("x"), {" on a mod to include it again."}}};
}

}  // namespace

void draw_next_step(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  // Worked out once, so the text and the border further down share the same colour.
  const NextStepMessage message = next_step_message(app);
  const term::Style text_style = term::fg(message.colour).with(term::modifier::bold);
  std::vector<term::Span> spans;
  for (const MessagePiece& piece : message.pieces)
    spans.push_back(piece.key ? key_chip(piece.text) : term::Span{piece.text, text_style});
  // Only a finished analysis needs r: once the input is inspected again, a starts the next one
  // with the changed options.
  const bool analysis_done = std::holds_alternative<app::phase::Analyzed>(app.phase) ||
                             std::holds_alternative<app::phase::AnalysisFailed>(app.phase);
  // Added behind the message and not in place of it, in yellow whatever the message colour, so the
  // result of the analysis stays readable.
  if (analysis_done && app.settings_changed())
    spans.push_back(term::Span{"   Options changed: press r to re-analyze.", term::fg(colors::yellow)});
  term::Paragraph paragraph;
  paragraph.text.push_back(term::Line(std::move(spans)));
  // The same test as in phase_message, so the command on this line matches the one the message
  // tells the user to run. It is made separately because an error or info line can hide that
  // message while the conflicts remain open.
  const bool open_conflicts =
      std::holds_alternative<app::phase::Analyzed>(app.phase) && app.open_conflict_units() > 0;
  paragraph.text.push_back(term::Line(std::vector<term::Span>{
      hint_text("CLI  "), {open_conflicts ? app.answer_command() : app.cli_command(), term::fg(colors::gray)}}));
  paragraph.block = popup(" Next step ", message.colour);
  // The message and the command can be longer than the panel is wide, and wrapping keeps their
  // ends visible as far as the rows allow.
  paragraph.wrap = true;
  paragraph.render(area, buffer);
  // The App keeps this panel's rectangle under the name status_area; the row of key hints is drawn
  // elsewhere, by draw_status_row.
  app.status_area = area;
}

}  // namespace kelm_cli::tui::browser::render
