/*
 * Decides whether an analysis may start, words the reason when it may not, and moves the phase
 * through a run. Both answers read the same state: the phase, the inspection, the readiness flags
 * and the exclusions. A run passes can_analyze, then begin_analysis, which uses up the input's
 * readiness, then finish_analysis, which stores the view or the error. Another run needs the
 * readiness flag set again.
 */
#include "kelm_cli/tui/browser/app/app.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm_cli/tui/browser/render/text_display.h"

namespace kelm_cli::tui::browser::app {

bool App::busy() const {
  return std::holds_alternative<phase::Inspecting>(phase) || std::holds_alternative<phase::Analyzing>(phase) ||
         std::holds_alternative<phase::BuildingBaseData>(phase);
}

// The pointer leads into the phase variant, so assigning a new phase leaves it dangling; fetch it
// again after each phase change.
const AnalysisView* App::analysis() const {
  const auto* analyzed = std::get_if<phase::Analyzed>(&phase);
  return analyzed ? &analyzed->view : nullptr;
}

bool App::review_layout() const { return analysis() != nullptr && view == BrowserView::Review; }

const std::vector<DetectedPlaysetMod>* App::playset_mods() const {
  if (!inspection || !inspection->playset) return nullptr;
  return &inspection->playset->mods;
}

// The bounds check covers an empty playset and a selection index left over from a longer one.
const DetectedPlaysetMod* App::focused_mod() const {
  const auto* mods = playset_mods();
  return mods && selected_mod < mods->size() ? &(*mods)[selected_mod] : nullptr;
}

bool App::can_analyze() const {
  const auto* mods = playset_mods();
  return analysis_input_ready && (base_data_ready || !use_game_base) && !busy() && problem_mods().empty() &&
         mods != nullptr && !mods->empty() && included_count() > 0;
}

// Meant for when can_analyze is false. The phases are tested first because begin_analysis clears
// analysis_input_ready: after a finished run, the readiness test would otherwise blame issues in
// the input.
std::string App::analyze_blocked_reason() const {
  if (std::holds_alternative<phase::Analyzed>(phase) || std::holds_alternative<phase::AnalysisFailed>(phase))
    return "This input snapshot was already analyzed. Press r to re-inspect and analyze again.";
  if (std::holds_alternative<phase::BuildingBaseData>(phase))
    return "Base data is being built; analysis can start when it finishes.";
  if (std::holds_alternative<phase::Inspecting>(phase))
    return "Still inspecting the input; analysis can start when it finishes.";
  if (std::holds_alternative<phase::Analyzing>(phase)) return "An analysis is already running.";
  if (!analysis_input_ready)
    return "Cannot analyze: the issues listed under Issues block this input. Fix them, then press r.";
  if (use_game_base && !base_data_ready)
    return "The EU4 base data is not ready. Press B to build it here, or press o and turn off the EU4 base as "
           "ancestor (--no-game-base).";
  if (const std::size_t n = problem_mods().size(); n > 0)
    return fmt::format("{} mod{} cannot be analyzed. Press X to exclude {}, or x on a selected mod.", n,
                       n == 1 ? "" : "s", n == 1 ? "it" : "them all");
  if (const auto* mods = playset_mods(); mods == nullptr || mods->empty()) return empty_playset_text();
  // What remains once the other causes are ruled out: the playset has mods, but none is included.
  return "Every mod is excluded; press x to include one again.";
}

std::string App::empty_playset_text() const {
  const char* const how = "Choose mods in the EU4 launcher and press r, or list them in a kelm.toml and run kelm merge "
                          "./kelm.toml --out <OUT>.";
  if (inspection && inspection->playset && !inspection->playset->source_path.empty())
    return fmt::format("No mods to analyze: {} lists none. {}", render::path_display(inspection->playset->source_path),
                       how);
  if (inspection && inspection->prepared && !inspection->prepared->playset_path.empty())
    return fmt::format("No mods to analyze: no launcher playset at {}. {}",
                       render::path_display(inspection->prepared->playset_path), how);
  return fmt::format("No mods to analyze: no launcher playset was found. {}", how);
}

// Compares by value, so switching an option and back counts as unchanged. Only effective
// exclusions take part: an excluded id that is not in the playset makes no difference.
bool App::settings_changed() const {
  if (!analyzed_settings) return false;
  const AnalysisSettings now{workers, use_game_base, gui_scroll_merge, ignore_replace_path, force,
                             effective_exclusions()};
  return now != *analyzed_settings;
}

// Clearing the flag keeps the same input from being analyzed twice; the settings are kept for
// settings_changed to compare against.
void App::begin_analysis() {
  analysis_input_ready = false;
  analyzed_settings =
      AnalysisSettings{workers, use_game_base, gui_scroll_merge, ignore_replace_path, force, effective_exclusions()};
  phase = phase::Analyzing{std::nullopt, std::chrono::steady_clock::now()};
}

// A failure leaves the view and the selection alone. A success opens the review at its first
// visible row, since the old row and scroll position belonged to other units.
void App::finish_analysis(std::expected<AnalysisView, std::string> outcome) {
  if (!outcome) {
    phase = phase::AnalysisFailed{std::move(outcome.error())};
    return;
  }
  phase = phase::Analyzed{std::move(*outcome)};
  view = BrowserView::Review;
  review_focus = ReviewFocus::List;
  selected_unit = 0;
  unit_detail_scroll = 0;
}

// Sets only a message line; the phase stays as it was, so busy() is not ended here.
void App::finish_data_build(const std::expected<std::vector<std::string>, std::string>& outcome) {
  if (outcome) info_line = fmt::format("Base data built. {}", fmt::join(*outcome, " "));
  else error_line = fmt::format("Building base data failed: {}", outcome.error());
}

// The request is cleared even when no analysis can start, so it cannot fire after a later
// inspection. True means start now; with mods left out it opens the confirmation instead, and the
// y key there starts the analysis.
bool App::take_analysis_request() {
  const bool requested = analyze_after_inspection;
  analyze_after_inspection = false;
  if (!requested || !can_analyze()) return false;
  if (effective_exclusions().empty()) return true;
  confirm_leave_out = true;
  return false;
}

}  // namespace kelm_cli::tui::browser::app
