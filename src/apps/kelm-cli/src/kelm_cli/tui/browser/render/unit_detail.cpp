/*
 * Builds the detail text of one merge unit as a list of styled lines, top to bottom. The unit's
 * contributors are first split into base game and mods; the base game entries feed the Ancestor
 * section, the mods feed the Contributors section, and whether there were mods at all also decides
 * the wording of an empty Result. Each helper appends to the same text, so the order of the calls
 * is the order on screen.
 */
#include "kelm_cli/tui/browser/render/unit_detail.h"

#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/contributors.h"
#include "kelm_cli/tui/browser/render/disposition_look.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

using kelm::merge::review::ReviewContributor;
using kelm::merge::review::ReviewUnit;
using kelm::merge::review::ReviewUnitKind;

constexpr term::Style kDetailSectionStyle = term::fg(term::colors::cyan).with(term::modifier::bold);
constexpr std::string_view kDetailSourceIndent = "       ";

std::string_view detail_kind_word(ReviewUnitKind kind) {
  return kind == ReviewUnitKind::File ? "file" : "definition module";
}

// The empty line comes with the heading, so callers add no spacing of their own between sections.
void add_detail_section(term::Text& lines, std::string_view name) {
  lines.emplace_back();
  lines.emplace_back(fmt::format("── {} ", name), kDetailSectionStyle);
}

// Adds nothing for a contributor without source paths, which leaves its name line standing alone.
void add_detail_source_paths(term::Text& lines, const ReviewContributor& contributor) {
  for (const std::string& path : contributor.source_paths)
    lines.emplace_back(fmt::format("{}{}", kDetailSourceIndent, path), hint_style);
}

term::Line detail_disposition_line(const ReviewUnit& unit) {
  const term::Style mark = term::fg(disposition_colour(unit.disposition)).with(term::modifier::bold);
  return term::Line(std::vector<term::Span>{
      {fmt::format("● {}", disposition_label(unit.disposition)), mark},
      {fmt::format("  {} · {} · {}", unit.family, detail_kind_word(unit.kind), unit.strategy), hint_style},
  });
}

void add_detail_ancestor(term::Text& lines, const std::vector<const ReviewContributor*>& base_game) {
  add_detail_section(lines, "Ancestor");
  if (base_game.empty()) {
    lines.emplace_back("  none: no vanilla definition at this unit", hint_style);
    return;
  }
  for (const ReviewContributor* contributor : base_game) {
    lines.emplace_back(fmt::format("  {}", contributor->name));
    add_detail_source_paths(lines, *contributor);
  }
}

// Takes the list by value because it is handed on to be ordered; the caller gives up its copy.
// With no mods only the heading appears.
void add_detail_contributors(term::Text& lines, std::vector<const ReviewContributor*> mods) {
  add_detail_section(lines, "Contributors (precedence order)");
  for (const ReviewContributor* contributor : in_precedence_order(std::move(mods))) {
    lines.emplace_back(std::vector<term::Span>{
        {"  ▸ ", term::fg(term::colors::cyan)},
        {contributor->name, {}},
        {fmt::format("  {} · precedence {}", contributor->mod_id, contributor->precedence), hint_style},
    });
    add_detail_source_paths(lines, *contributor);
  }
}

// Why a unit writes nothing: only a unit that was held back is deferred; a base file that no mod
// touches stays as the game has it.
std::string_view no_output_reason(const ReviewUnit& unit, bool mods_contribute) {
  using kelm::merge::review::ReviewDisposition;
  switch (unit.disposition) {
    case ReviewDisposition::NeedsUserChoice:
    case ReviewDisposition::UnsupportedInput:
    case ReviewDisposition::EngineFailure:
    case ReviewDisposition::Deferred:
      return "  no output: this unit would be deferred";
    case ReviewDisposition::Safe:
    case ReviewDisposition::Copy:
      break;
  }
  // Reached only for Safe and Copy. A Safe unit with one mod and no output paths reads "nothing to
  // write for this unit"; the same unit without mods says that the game's own file stays in use.
  return mods_contribute ? "  no output: nothing to write for this unit"
                         : "  no output: no mod changes it, so the game's own file stays in use";
}

void add_detail_result(term::Text& lines, const ReviewUnit& unit, bool mods_contribute) {
  add_detail_section(lines, "Result");
  if (unit.output_paths.empty()) {
    lines.emplace_back(std::string(no_output_reason(unit, mods_contribute)), hint_style);
    return;
  }
  for (const std::string& path : unit.output_paths) lines.emplace_back(fmt::format("  → {}", path));
}

}  // namespace

term::Text unit_detail(const ReviewUnit& unit) {
  term::Text lines;
  lines.emplace_back(unit.path, term::Style{}.with(term::modifier::bold));
  lines.push_back(detail_disposition_line(unit));
  // The separating blank line is tied to the summary, so a unit without one leaves no gap of two
  // blank lines before the Ancestor heading.
  if (!unit.summary.empty()) {
    lines.emplace_back();
    lines.emplace_back(unit.summary);
  }
  SplitContributors split = split_contributors(unit.contributors);
  // Read before `split.mods` is moved from below: afterwards the vector can no longer tell whether
  // mods contributed, and the result section would give the wrong reason.
  const bool mods_contribute = !split.mods.empty();
  add_detail_ancestor(lines, split.base_game);
  add_detail_contributors(lines, std::move(split.mods));
  add_detail_result(lines, unit, mods_contribute);
  // Unlike the three sections above, which keep their headings even when they have nothing to
  // list, Notes disappears entirely when empty.
  if (!unit.notes.empty()) {
    add_detail_section(lines, "Notes");
    for (const std::string& note : unit.notes) lines.emplace_back(fmt::format("  {}", note));
  }
  return lines;
}

}  // namespace kelm_cli::tui::browser::render
