// The popups that stand in the main area while background work runs: the merge analysis with its
// five stages, and the base-data build with its eight.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/frame_parts.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/popup_area.h"
#include "kelm_cli/tui/browser/render/progress_bar.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/layout.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {
namespace {

using term::Constraint;
using Clock = std::chrono::steady_clock;

// The index here is what the reported stage number is compared with, so the order must follow
// those numbers. The popup's layout reserves exactly five rows for this list.
constexpr std::array<std::string_view, 5> kAnalysisStages = {
    "Inventory inputs", "Resolve the playset", "Merge every unit", "Validate the result", "Freeze the result"};

// `key` is compared with the stage name the build reports; `label` is what the user reads.
struct BuildStage {
  std::string_view key, label;
};
// The order counts as well as the keys: the first `finished` entries are marked as done. A further
// stage also needs another row in the layout of `draw_base_data_popup`.
constexpr std::array<BuildStage, 8> kBuildStages = {{
    {"detect_version", "Detect the game version"},
    {"collect_inventory", "Collect game files"},
    {"discover_documents", "Find script documents"},
    {"parse_documents", "Parse every document"},
    {"build_semantic_index", "Index definitions and references"},
    {"materialize_snapshot", "Assemble the snapshot"},
    {"encode_snapshot", "Encode the snapshot"},
    {"write_outputs", "Install into Kelm's data directory"},
}};
constexpr std::array<std::string_view, 4> kSpinnerFrames = {"◐", "◓", "◑", "◒"};

const term::Span kPendingMark{"○", hint_style};
const term::Span kDoneMark{"✔", term::fg(term::colors::green)};

// Time since `start`; none before it.
Clock::duration elapsed_since(Clock::time_point start, Clock::time_point now) {
  return now > start ? now - start : Clock::duration::zero();
}

// The mark brings its own style while the label stays plain, so only the symbol shows the state in
// colour.
term::Line stage_line(term::Span mark, std::string_view label) {
  return term::Line(std::vector<term::Span>{{"  ", {}}, std::move(mark), {fmt::format(" {}", label), {}}});
}

// The spinner turns every 250 ms, whether or not the work reported anything meanwhile.
term::Span spinner_mark(Clock::duration elapsed) {
  // The frame follows from the elapsed time alone, so no counter is kept between draws: 600 ms
  // give frame 2, and 1100 ms give 4, which wraps to frame 0.
  const auto frame = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 250);
  return {std::string(kSpinnerFrames[frame % kSpinnerFrames.size()]), term::fg(term::colors::cyan).with(term::modifier::bold)};
}

// Without any progress yet, every stage stays pending. With stage 2 reported and not finished,
// stages 0 and 1 are done, 2 spins, and 3 and 4 are pending.
term::Text analysis_stage_lines(const std::optional<app::AnalysisProgress>& progress, Clock::duration elapsed) {
  term::Text lines;
  for (std::size_t i = 0; i < kAnalysisStages.size(); ++i) {
    term::Span mark = kPendingMark;
    // `finished` belongs to the reported stage only: it turns the spinner into a done mark before
    // the next stage is reported.
    if (progress && (i < progress->stage || (i == progress->stage && progress->finished))) mark = kDoneMark;
    else if (progress && i == progress->stage) mark = spinner_mark(elapsed);
    lines.push_back(stage_line(std::move(mark), kAnalysisStages[i]));
  }
  return lines;
}

// The clock counts from the start of the analysis and ticks with every frame: a long stage that
// reports nothing for a minute must not look hung.
term::Gauge analysis_bar(const app::phase::Analyzing& analyzing, Clock::duration elapsed) {
  const auto& progress = analyzing.progress;
  double ratio = 0;
  std::string units;
  // Both counts must be known and the total above zero, which also rules out a division by zero.
  // Otherwise the bar stays empty and its label shows only the seconds.
  if (progress && progress->units_done && progress->units_total && *progress->units_total > 0) {
    // 30 of 120 units give 0.25; a count above the total is held at a full bar.
    ratio = std::min(1.0, static_cast<double>(*progress->units_done) / static_cast<double>(*progress->units_total));
    units = fmt::format("{}/{} units", *progress->units_done, *progress->units_total);
  }
  return progress_bar(ratio,
                      fmt::format("{}  {}s", units, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
}

void render_text(const term::Rect& area, term::Text text, bool wrap, term::Buffer& buffer) {
  term::Paragraph paragraph;
  paragraph.text = std::move(text);
  paragraph.wrap = wrap;
  paragraph.render(area, buffer);
}

// Index of the stage that gets the spinner. A missing or unknown name falls back to the number of
// finished stages, which is the index of the one after them: with 3 finished, index 3. With all
// eight finished that is 8, which matches no row.
std::size_t current_build_stage(const app::phase::BuildingBaseData& build) {
  if (build.stage) {
    for (std::size_t i = 0; i < kBuildStages.size(); ++i)
      if (kBuildStages[i].key == *build.stage) return i;
  }
  return static_cast<std::size_t>(build.finished);
}

term::Text build_stage_lines(const app::phase::BuildingBaseData& build, Clock::duration elapsed) {
  const std::size_t current = current_build_stage(build);
  term::Text lines;
  for (std::size_t i = 0; i < kBuildStages.size(); ++i) {
    term::Span mark = kPendingMark;
    // Done is tested first, so a stage already counted as finished keeps its done mark even if the
    // build still names it as current.
    if (i < build.finished) mark = kDoneMark;
    else if (i == current) mark = spinner_mark(elapsed);
    lines.push_back(stage_line(std::move(mark), kBuildStages[i].label));
  }
  return lines;
}

}  // namespace

void draw_analysis_popup(const term::Rect& main_area, const app::phase::Analyzing& analyzing, Clock::time_point now,
                         term::Buffer& buffer) {
  const term::Rect area = popup_area(main_area, 72, 13);
  const term::Block box = popup(" Analyzing every contributor ", term::colors::cyan);
  box.render(area, buffer);
  // Bar, blank row, five stages, then the closing note. Inside a border of one cell per side, a
  // height of 13 leaves 11 rows, so the note gets 4 and has room to wrap.
  constexpr std::array rows{Constraint::length(1), Constraint::length(1), Constraint::length(5), Constraint::min(1)};
  // The parts are laid out in the portion of the box that lies within the buffer.
  const auto parts = term::split(box.inner(area.intersection(buffer.area())), term::Direction::vertical, rows);
  // Taken once, so the seconds in the bar and the spinner show the same moment.
  const Clock::duration elapsed = elapsed_since(analyzing.started, now);
  analysis_bar(analyzing, elapsed).render(parts[0], buffer);
  render_text(parts[2], analysis_stage_lines(analyzing.progress, elapsed), false, buffer);
  render_text(parts[3],
              {term::Line(std::vector<term::Span>{hint_text("  Runs to completion over the frozen input. Press "),
                                                  key_chip("q"), hint_text(" to cancel and quit.")})},
              true, buffer);
}

void draw_base_data_popup(const term::Rect& main_area, const app::App& app, const app::phase::BuildingBaseData& build,
                          Clock::time_point now, term::Buffer& buffer) {
  const term::Rect area = popup_area(main_area, 80, 16);
  // Must come before the border and the texts, which it would otherwise wipe out.
  buffer.clear(area);
  const term::Block box = popup(" Building EU4 base data ", term::colors::cyan);
  box.render(area, buffer);
  // Source path, bar, blank row, eight stages, note. A height of 16 leaves 14 rows inside the
  // border and so 3 for the note.
  constexpr std::array rows{Constraint::length(1), Constraint::length(1), Constraint::length(1), Constraint::length(8),
                            Constraint::min(1)};
  const auto parts = term::split(box.inner(area.intersection(buffer.area())), term::Direction::vertical, rows);
  const auto args = app.data_build_args();
  // Without build arguments the line is empty but keeps its row, so the parts below do not move.
  render_text(parts[0], {term::Line(args ? fmt::format("  from {}", path_display(args->from_game_path)) : "", hint_style)},
              false, buffer);
  const Clock::duration elapsed = elapsed_since(build.started, now);
  // The bar counts whole stages: 3 finished of 8 give 0.375, and it stands still while a stage
  // runs.
  const double ratio = std::min(1.0, static_cast<double>(build.finished) / static_cast<double>(kBuildStages.size()));
  // The label names the stage being worked on, one past the finished ones: 3 finished show "stage
  // 4/8". The cap keeps 8 finished at "stage 8/8" instead of 9.
  const std::uint64_t shown_stage = std::min<std::uint64_t>(build.finished + 1, kBuildStages.size());
  progress_bar(ratio, fmt::format("stage {}/{}  {}s", shown_stage, kBuildStages.size(),
                                  std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()))
      .render(parts[1], buffer);
  render_text(parts[3], build_stage_lines(build, elapsed), false, buffer);
  render_text(parts[4],
              {term::Line("  Parsing takes most of the time. The input is inspected again when the build finishes.",
                          hint_style)},
              true, buffer);
}

}  // namespace kelm_cli::tui::browser::render
