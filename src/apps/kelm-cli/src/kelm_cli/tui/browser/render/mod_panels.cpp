// The right column of the Playset view: the selected mod, and the readiness issues (with the
// failure of the last analysis first).
#include <fmt/format.h>
#include <fmt/ranges.h>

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

term::Text selected_mod_lines(const DetectedPlaysetMod& mod, const std::set<std::string>& exclusions) {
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
    lines.push_back(term::Line(std::vector<term::Span>{
        {"depends on: ", term::fg(term::colors::cyan)},
        {fmt::format("{}", fmt::join(mod.declared_dependencies, ", ")), {}},
    }));
  }
  if (mod.source_error) lines.emplace_back(message_display(*mod.source_error), term::fg(status.colour));
  const bool excluded = exclusions.contains(mod.id);
  lines.push_back(term::Line(std::vector<term::Span>{
      key_chip("x"), hint_text(excluded ? " include in the analysis" : " exclude from the analysis")}));
  return lines;
}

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
  if (lines.empty()) lines.emplace_back("✔ No issues", term::fg(term::colors::green));
  return lines;
}

}  // namespace

void draw_selected_mod(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  const auto* mods = app.inspection && app.inspection->playset ? &app.inspection->playset->mods : nullptr;
  term::Paragraph paragraph;
  paragraph.wrap = true;
  if (mods && app.selected_mod < mods->size()) {
    paragraph.text = selected_mod_lines((*mods)[app.selected_mod], app.exclusions);
    paragraph.block = panel(" Selected mod ", app.playset_focus == app::PlaysetFocus::Detail);
    paragraph.scroll = app.mod_detail_scroll;
  } else {
    paragraph.text.emplace_back("No mod selected.", hint_style);
    paragraph.block = panel(" Selected mod ", false);
  }
  paragraph.render(area, buffer);
  app.mod_detail_area = area;
}

void draw_issues(const term::Rect& area, app::App& app, term::Buffer& buffer) {
  const std::size_t count = app.inspection ? app.inspection->issues.size() : 0;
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
