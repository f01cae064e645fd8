#pragma once
// Test helper: browser states to start from (a playset at rest, a finished analysis) and the
// key events that drive them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm_cli/tui/browser/app/app.h"

namespace kelm_cli::tui::browser::app::testing {

using kelm::merge::review::ReviewDisposition;
using kelm::merge::review::ReviewUnit;

inline term::KeyEvent key(term::KeyCode code) { return term::KeyEvent{code, 0, {}}; }
inline term::KeyEvent ch(char32_t c) { return term::KeyEvent{term::KeyCode::character, c, {}}; }
inline term::KeyEvent ctrl(char32_t c) { return term::KeyEvent{term::KeyCode::character, c, {.ctrl = true}}; }

inline DetectedPlaysetMod playset_mod(std::uint64_t position, std::string id,
                                      std::optional<std::string> source_error = std::nullopt,
                                      std::optional<std::string> workshop_id = std::nullopt) {
  DetectedPlaysetMod mod;
  mod.position = position;
  mod.name = "Mod " + id;
  mod.id = std::move(id);
  mod.source_error = std::move(source_error);
  mod.workshop_id = std::move(workshop_id);
  return mod;
}

// An inspected playset whose analysis input is ready, with the base data and the game found.
inline App ready_app(std::vector<DetectedPlaysetMod> mods) {
  App app;
  app.inspection.emplace();
  app.inspection->game.install_path = "/games/eu4";
  app.inspection->playset.emplace();
  app.inspection->playset->mods = std::move(mods);
  app.phase = phase::Ready{};
  app.analysis_input_ready = true;
  return app;
}

// A file unit's path is its id without "file:".
inline ReviewUnit review_unit(std::string id, std::string family, ReviewDisposition disposition,
                              std::string path = {}) {
  ReviewUnit unit;
  unit.path = path.empty() ? id.substr(id.find(':') + 1) : std::move(path);
  unit.id = std::move(id);
  unit.family = std::move(family);
  unit.disposition = disposition;
  return unit;
}

// A finished analysis of these units, shown in the Review view.
inline App analyzed_app(std::vector<ReviewUnit> units) {
  App app = ready_app({playset_mod(1, "alpha")});
  app.begin_analysis();
  app.finish_analysis(AnalysisView::of_units(std::move(units), {}, kelm::merge::analyze::ReviewStatus::ReadyToCommit));
  return app;
}

// Five units: two of the events family (one found only by its family), a deferred one, an
// ideas module whose mod reads it from its own file, and a localisation file.
inline App five_units_app() {
  ReviewUnit module = review_unit("module:ideas/Y", "ideas", ReviewDisposition::Copy, "common/ideas/00_y.txt");
  module.contributors = {{"alpha", "Mod alpha", {"common/ideas/00_Country_Ideas.txt"}, 1, false}};
  return analyzed_app({
      review_unit("file:events/a.txt", "events", ReviewDisposition::Safe),
      review_unit("file:history/b.txt", "events", ReviewDisposition::NeedsUserChoice),
      review_unit("file:common/ideas/x.txt", "ideas", ReviewDisposition::Deferred),
      std::move(module),
      review_unit("file:localisation/z_l_english.yml", "localisation", ReviewDisposition::Safe),
  });
}

}  // namespace kelm_cli::tui::browser::app::testing
