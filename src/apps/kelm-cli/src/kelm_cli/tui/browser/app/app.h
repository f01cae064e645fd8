#pragma once
// The terminal browser's whole state apart from its background work: what it shows (the Playset
// view of the inspected playset, or the Review view of a finished analysis), the analysis
// options and the mods left out, the search and filter of the units list, the open dialogs, the
// two message lines, and the terminal side effect to carry out next. It decides every key and
// mouse event and when an analysis may start, and does no input or output itself: background
// work is asked for by the key's answer, terminal work by `pending_effect`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kelm/input/inspect/current_input.h"
#include "kelm/merge/analyze/merge_workers.h"
#include "kelm_cli/cli/arg/data_args.h"
#include "kelm_cli/cli/arg/merge_args.h"
#include "kelm_cli/cli/handler/input/repair_candidates.h"
#include "kelm_cli/tui/browser/app/analysis_view.h"
#include "kelm_cli/tui/browser/render/selection.h"
#include "kelm_cli/tui/term/event.h"
#include "kelm_cli/tui/term/rect.h"

namespace kelm_cli::tui::browser::app {

using kelm::input::inspect::DetectedPlaysetMod;
using RepairTarget = cli::handler::input::RepairCandidate;

// `Interrupt` is Ctrl-C, which the raw terminal hands over as a key: the browser ends as a
// program ends on an interrupt, where `Quit` (q) ends it as the user's choice.
enum class KeyAction : std::uint8_t { Quit = 0, Analyze = 1, Reinspect = 2, BuildBaseData = 3, Handled = 4, Interrupt = 5 };

enum class BrowserView : std::uint8_t { Playset, Review };
enum class ReviewFocus : std::uint8_t { List, Detail, Search };
enum class PlaysetFocus : std::uint8_t { Mods, Detail, Issues };

// The disposition filter: 0 to 5 one disposition in review order, this value every unit.
inline constexpr std::uint8_t kAllDispositions = 6;

// Where a running merge analysis stands, as the session last heard it.
struct AnalysisProgress {
  std::uint8_t stage = 0;  // 0 inventory, 1 resolve, 2 merge, 3 validate, 4 freeze
  bool finished = false;   // the stage has finished
  std::uint64_t elapsed_seconds = 0;
  std::optional<std::uint64_t> units_done;
  std::optional<std::uint64_t> units_total;
  bool operator==(const AnalysisProgress&) const = default;
};

namespace phase {
struct Inspecting {};
struct Ready {};
struct Analyzing {
  std::optional<AnalysisProgress> progress;
  std::chrono::steady_clock::time_point started;
};
struct Analyzed {
  AnalysisView view;
};
struct AnalysisFailed {
  std::string message;
};
struct BuildingBaseData {
  std::optional<std::string> stage;  // the last build stage reported
  std::chrono::steady_clock::time_point started;
  std::uint64_t finished = 0;  // stages finished
};
}  // namespace phase

using BrowserPhase = std::variant<phase::Inspecting, phase::Ready, phase::Analyzing, phase::Analyzed,
                                  phase::AnalysisFailed, phase::BuildingBaseData>;

namespace effect {
struct CopyToClipboard {
  std::string text;
  bool operator==(const CopyToClipboard&) const = default;
};
struct OpenWorkshopPages {
  std::vector<RepairTarget> targets;
  bool operator==(const OpenWorkshopPages&) const = default;
};
struct SetMouseCapture {
  bool on = false;
  bool operator==(const SetMouseCapture&) const = default;
};
}  // namespace effect

using BrowserEffect = std::variant<effect::CopyToClipboard, effect::OpenWorkshopPages, effect::SetMouseCapture>;

// The options and the effective exclusions an analysis started with.
struct AnalysisSettings {
  std::size_t workers = 1;
  bool use_game_base = true;
  bool gui_scroll_merge = false;
  bool ignore_replace_path = false;
  bool force = false;
  std::set<std::string> exclusions;
  bool operator==(const AnalysisSettings&) const = default;
};

// Rows of the options dialog.
inline constexpr std::size_t kOptionsWorkersRow = 4;

struct App {
  std::optional<std::size_t> options_dialog;  // open on this row
  BrowserPhase phase = phase::Inspecting{};
  std::string search_query;
  std::optional<kelm::input::inspect::CurrentEu4Input> inspection;
  std::optional<std::filesystem::path> playset_path;  // none for the launcher's current playset
  std::optional<std::string> error_line;
  std::optional<std::string> info_line;
  std::size_t workers = kelm::merge::analyze::default_merge_workers();
  bool use_game_base = true;
  bool gui_scroll_merge = false;
  bool ignore_replace_path = false;
  bool force = false;
  std::optional<AnalysisSettings> analyzed_settings;
  std::optional<BrowserEffect> pending_effect;  // the terminal loop takes it
  std::set<std::string> exclusions;             // mod ids
  std::size_t selected_mod = 0;                 // index into the detected playset
  std::size_t selected_unit = 0;                // row of the visible units

  // The panels as last drawn; written only by drawing.
  term::Rect input_area;
  term::Rect status_area;
  term::Rect mods_area;  // bordered, with one header row
  std::size_t mods_offset = 0;
  term::Rect mod_detail_area;
  term::Rect issues_area;
  term::Rect summary_area;
  term::Rect units_area;  // bordered, no header row
  std::size_t units_offset = 0;
  term::Rect unit_detail_area;
  // The mouse text selection.
  term::Rect selection_area;
  bool selecting = false;
  render::ScreenCell selection_anchor;
  bool has_selection = false;
  render::Selection selection;

  std::uint16_t unit_detail_scroll = 0;
  std::uint16_t mod_detail_scroll = 0;
  std::uint16_t issues_scroll = 0;
  BrowserView view = BrowserView::Playset;
  bool analysis_input_ready = false;
  bool base_data_ready = true;
  bool confirm_leave_out = false;
  bool confirm_build = false;
  bool mouse_captured = true;
  bool help_open = false;
  bool copy_requested = false;
  bool analyze_after_inspection = false;
  ReviewFocus review_focus = ReviewFocus::List;
  PlaysetFocus playset_focus = PlaysetFocus::Mods;
  std::uint8_t disposition_filter = kAllDispositions;

  KeyAction handle_key(const term::KeyEvent& key);
  void handle_mouse(const term::MouseEvent& event);
  // Pasted text goes into the search text while it is edited, without its line breaks and other
  // control characters (a paste never ends the edit); elsewhere it does nothing.
  void handle_paste(std::string_view text);

  bool busy() const;
  // The finished analysis, while the phase is `Analyzed`.
  const AnalysisView* analysis() const;
  bool can_analyze() const;
  std::string analyze_blocked_reason() const;
  // Where the browser looked for mods and how to give it some, when the playset holds none.
  std::string empty_playset_text() const;
  bool settings_changed() const;

  // Positions in the analysis's units of those that pass the filter and the search.
  std::vector<std::size_t> visible_units() const;
  // Playset mods with a source error that are not excluded, in playset order.
  std::vector<const DetectedPlaysetMod*> problem_mods() const;
  std::size_t included_count() const;
  // The ids of playset mods in `exclusions`; ids of mods no longer in the playset do not count.
  std::set<std::string> effective_exclusions() const;

  // Points the user at Steam for the named mods (none: every mod with a source error).
  void request_repair(std::span<const std::string> ids);

  void begin_analysis();
  void finish_analysis(std::expected<AnalysisView, std::string> outcome);
  void finish_data_build(const std::expected<std::vector<std::string>, std::string>& outcome);
  bool take_analysis_request();

  std::string focused_text() const;
  cli::arg::MergeArgs merge_args(const std::filesystem::path& out) const;
  std::string cli_command() const;
  // The merge that asks about open conflicts at a terminal, with the same options.
  std::string answer_command() const;
  // Units of the finished analysis that hold conflicts no rule settles.
  std::uint64_t open_conflict_units() const;
  std::optional<cli::arg::DataBuildArgs> data_build_args() const;

 private:
  bool review_layout() const;
  const std::vector<DetectedPlaysetMod>* playset_mods() const;
  const DetectedPlaysetMod* focused_mod() const;

  KeyAction handle_options_key(const term::KeyEvent& key);
  KeyAction handle_build_confirmation_key(const term::KeyEvent& key);
  KeyAction handle_leave_out_key(const term::KeyEvent& key);
  std::optional<KeyAction> handle_main_key(char32_t c);
  KeyAction handle_analyze_key();
  void handle_search_key(const term::KeyEvent& key);
  void handle_playset_key(const term::KeyEvent& key);
  void handle_review_key(const term::KeyEvent& key);
  void handle_review_list_key(const term::KeyEvent& key);
  void toggle_exclusion();
  // Why a key that needs a finished analysis, or a selected mod, cannot act yet.
  std::string no_review_reason() const;
  std::string no_mod_reason() const;
  void set_search_query(std::string query);
  void set_disposition_filter(std::uint8_t filter);
  // The id of the unit at `selected_unit`, and the row of that id among the visible units now
  // (row 0 when it is gone or there was none); either way the detail scrolls back to the top.
  std::optional<std::string> selected_unit_id() const;
  void reselect_unit(const std::optional<std::string>& id);

  void click_review(const term::MouseEvent& event, int scroll, bool click);
  void click_playset(const term::MouseEvent& event, int scroll, bool click);
  void start_mouse_selection(const term::MouseEvent& event);
};

}  // namespace kelm_cli::tui::browser::app
