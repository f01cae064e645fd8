// The right column of the Playset view: the selected mod, and the readiness issues (with the
// failure of the last analysis first).
#include <algorithm>

#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/mod_status.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/playset_view.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {
namespace {

using kelm::input::inspect::DetectedPlaysetMod;
constexpr term::Style kBold = term::Style{}.with(term::modifier::bold);

// A declared dependency is there when a mod of the playset bears its name (or its id).
bool in_playset(std::string_view dependency, const std::vector<DetectedPlaysetMod>& mods) {
  // The comparison is exact, including case. Neither the enabled flag nor the exclusions are
  // looked at, so a disabled or excluded mod still satisfies a dependency.
  return std::ranges::any_of(mods, [&](const DetectedPlaysetMod& m) { return m.name == dependency || m.id == dependency; });
}

// Both members borrow from the App's inspection: the pointer from its list of mods, the view from
// a dependency string. An entry must not be kept once the inspection is replaced.
struct MissingDependency {
  const DetectedPlaysetMod* mod;
  std::string_view dependency;
};

// Gives one entry per mod and absent dependency, so a mod that lacks two yields two entries, in
// playset order. Nothing is cached: the list is worked out afresh from the inspection on each
// call, and it is empty when there is no inspection or playset.
std::vector<MissingDependency> missing_dependencies(const app::App& app) {
  std::vector<MissingDependency> missing;
  if (!app.inspection || !app.inspection->playset) return missing;
  const auto& mods = app.inspection->playset->mods;
  for (const DetectedPlaysetMod& mod : mods)
    for (const std::string& dependency : mod.declared_dependencies)
      if (!in_playset(dependency, mods)) missing.push_back({&mod, dependency});
  return missing;
}

// Marks each absent dependency in place, as in "depends on: A, B (not in the playset)". The caller
// handles a mod without dependencies, for which this would leave the bare label.
term::Line dependencies_line(const DetectedPlaysetMod& mod, const std::vector<DetectedPlaysetMod>& mods) {
  std::vector<term::Span> spans{{"depends on: ", term::fg(term::colors::cyan)}};
  for (std::size_t i = 0; i < mod.declared_dependencies.size(); ++i) {
    const std::string& dependency = mod.declared_dependencies[i];
    if (i > 0) spans.push_back({", ", {}});
    spans.push_back({dependency, {}});
    if (!in_playset(dependency, mods)) spans.push_back({" (not in the playset)", term::fg(term::colors::yellow)});
  }
  return term::Line(std::move(spans));
}

// Builds the panel's text from top to bottom: name, status with position and id, dependencies, a
// source error if there is one, and the hint for the x key. Long lines are left whole, since the
// panel wraps them.
term::Text selected_mod_lines(const DetectedPlaysetMod& mod, const std::vector<DetectedPlaysetMod>& mods,
                              const std::set<std::string>& exclusions) {
  const ModStatus status = mod_status(mod, exclusions);
  term::Text lines;
  lines.emplace_back(mod.name, kBold);
  const std::string version = mod.version ? fmt::format(" · v{}", *mod.version) : std::string();
  lines.push_back(term::Line(std::vector<term::Span>{
      {fmt::format("● {}", status.label), term::fg(status.colour).with(term::modifier::bold)},
      hint_text(fmt::format("  #{} · {}{}", mod.position, mod.id, version)),
  }));
  if (mod.declared_dependencies.empty()) {
    lines.emplace_back("No declared dependencies", hint_style);
  } else {
    lines.push_back(dependencies_line(mod, mods));
  }
  // Takes the status colour, so the error is red for a mod that cannot be analyzed but gray when
  // the mod is excluded or disabled, as it then does not hold up the analysis.
  if (mod.source_error) lines.emplace_back(message_display(*mod.source_error), term::fg(status.colour));
  // Asks the exclusion set and not the status label, because x changes the set: a disabled mod
  // that is not in it is still offered for exclusion.
  const bool excluded = exclusions.contains(mod.id);
  lines.push_back(term::Line(std::vector<term::Span>{
      key_chip("x"), hint_text(excluded ? " include in the analysis" : " exclude from the analysis")}));
  return lines;
}

}  // namespace

// Collects the failure of the last analysis, the inspection's issues and the missing dependencies,
// in that order. Each entry ends with a blank line as a separator, so the text is empty exactly
// when none of the three sources had anything to report.
term::Text issue_panel_lines(const app::App& app) {
  term::Text lines;
  if (const auto* failed = std::get_if<app::phase::AnalysisFailed>(&app.phase)) {
    lines.emplace_back("✖ Analysis failed", term::fg(term::colors::red).with(term::modifier::bold));
    lines.emplace_back(message_display(failed->message), term::fg(term::colors::red));
    lines.emplace_back();
  }
  if (app.inspection) {
    for (const auto& issue : app.inspection->issues) {
      lines.emplace_back(fmt::format("⚠ {}", issue.title), term::fg(term::colors::yellow).with(term::modifier::bold));
      lines.emplace_back(message_display(issue.detail), hint_style);
      if (issue.action) lines.emplace_back(fmt::format("→ {}", *issue.action), term::fg(term::colors::cyan));
      lines.emplace_back();
    }
  }
  for (const MissingDependency& missing : missing_dependencies(app)) {
    lines.emplace_back(fmt::format("⚠ {} depends on {}", missing.mod->name, missing.dependency),
                       term::fg(term::colors::yellow).with(term::modifier::bold));
    lines.emplace_back("which is not in the playset: the mod may not work as its author meant.", hint_style);
    lines.emplace_back();
  }
  // Has to follow all three sources, as it relies on nothing having been added before it.
  if (lines.empty()) lines.emplace_back("✔ No issues", term::fg(term::colors::green));
  return lines;
}

void draw_selected_mod(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  // A null pointer stands for both a missing inspection and an inspection without a playset, which
  // leaves one test below.
  const auto* mods = app.inspection && app.inspection->playset ? &app.inspection->playset->mods : nullptr;
  term::Paragraph paragraph;
  paragraph.wrap = true;
  // The index is checked against the current list because it is kept apart from it in the App; an
  // empty playset also ends in the "No mod selected." branch.
  if (mods && app.selected_mod < mods->size()) {
    paragraph.text = selected_mod_lines((*mods)[app.selected_mod], *mods, app.exclusions);
    paragraph.block = panel(" Selected mod ", app.playset_focus == app::PlaysetFocus::Detail);
    paragraph.scroll = app.mod_detail_scroll;
  } else {
    paragraph.text.emplace_back("No mod selected.", hint_style);
    paragraph.block = panel(" Selected mod ", false);
  }
  paragraph.render(area, buffer);
  // Stored with or without a selected mod, so the area matches the panel that is on screen.
  app.mod_detail_area = area;
}

void draw_issues(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  // Counts inspection issues and missing dependencies, so 2 of the first and 1 of the second give
  // " Issues · 3 ". Going through missing_dependencies keeps the number in step with the entries
  // that issue_panel_lines writes.
  const std::size_t count = (app.inspection ? app.inspection->issues.size() : 0) + missing_dependencies(app).size();
  // The failed analysis is listed but not counted, so it has to turn the panel yellow by itself
  // when the count is 0.
  const bool failed = std::holds_alternative<app::phase::AnalysisFailed>(app.phase);
  const term::Color colour = count > 0 || failed ? term::colors::yellow : term::colors::dark_gray;
  term::Paragraph paragraph;
  paragraph.text = issue_panel_lines(app);
  paragraph.block = tinted_panel(fmt::format(" Issues · {} ", count), colour,
                                 app.playset_focus == app::PlaysetFocus::Issues);
  paragraph.wrap = true;
  paragraph.scroll = app.issues_scroll;
  paragraph.render(area, buffer);
  app.issues_area = area;
}

}  // namespace kelm_cli::tui::browser::render
