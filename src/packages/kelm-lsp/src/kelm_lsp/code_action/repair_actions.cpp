/*
 * Turns the parser's problems into quick fixes by asking the repair library for text edits and
 * converting their byte offsets to editor positions. Fixes that touch the requested lines become
 * actions of their own. The combined action is considered only when at least one of those exists,
 * yet it covers the safe fixes of the whole text. A fix with from_repair set counts as safe, and
 * the others are offered under an unsafe label.
 */
#include "kelm_lsp/code_action/repair_actions.h"

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/script/parser/text_fixes.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace kelm_lsp {
namespace {

namespace position = kelm::game::eu4::editor::position;
using kelm::game::eu4::script::parser::RepairTextEdit;

std::optional<Range> converted(std::string_view text, std::uint64_t start, std::uint64_t end,
                               PositionEncoding encoding) {
  const auto from = position::position_at(text, start, encoding);
  const auto to = position::position_at(text, end, encoding);
  if (!from || !to) return std::nullopt;
  return Range{*from, *to};
}

std::optional<nlohmann::json> text_edit(std::string_view text, const RepairTextEdit& edit, PositionEncoding encoding) {
  // The edit is stored as start and length, so its exclusive end is their sum: start 10 and length
  // 3 replace bytes 10 to 12, and length 0 inserts.
  const auto range = converted(text, edit.start, edit.start + edit.length, encoding);
  if (!range) return std::nullopt;
  return nlohmann::json{{"range", to_json(*range)}, {"newText", edit.replacement}};
}

nlohmann::json quick_fix(std::string title, std::string_view uri, nlohmann::json edits, bool preferred) {
  nlohmann::json changes = nlohmann::json::object();
  changes[std::string(uri)] = std::move(edits);
  return {{"title", std::move(title)},
          {"kind", "quickfix"},
          {"edit", {{"changes", std::move(changes)}}},
          {"isPreferred", preferred}};
}

// Whether the repair's span lies on the request's lines; false when it has no position.
bool concerns(std::string_view text, const kelm::repair::TextFix& fix, std::uint32_t start_line,
              std::uint32_t end_line, PositionEncoding encoding) {
  // An end before the start is raised to the start, so such a span counts as a single point: 40 to
  // 0 becomes 40 to 40.
  const auto span = converted(text, fix.span_start, std::max(fix.span_start, fix.span_end), encoding);
  return span && span->end.line >= start_line && span->start.line <= end_line;
}

// Every safe repair's edit; none when one has no position, or when they overlap, since one
// change with overlapping edits is refused or mangled by the editor.
std::optional<nlohmann::json> all_safe_edits(std::string_view text, std::span<const kelm::repair::TextFix> fixes,
                                             PositionEncoding encoding) {
  nlohmann::json edits = nlohmann::json::array();
  std::vector<RepairTextEdit> raw;
  for (const auto& fix : fixes) {
    if (!fix.from_repair) continue;
    auto edit = text_edit(text, fix.edit, encoding);
    if (!edit) return std::nullopt;
    edits.push_back(std::move(*edit));
    raw.push_back(fix.edit);
  }
  // The resulting text is thrown away; the call serves only to check that the edits can be applied
  // together.
  if (!kelm::repair::apply_repair_edits(text, std::move(raw))) return std::nullopt;
  return edits;
}

}  // namespace

std::vector<nlohmann::json> repair_actions(std::string_view uri, std::string_view text,
                                           std::span<const kelm::game::eu4::script::parser::ParseDiagnostic> problems,
                                           std::uint32_t start_line, std::uint32_t end_line,
                                           PositionEncoding encoding) {
  const std::vector<kelm::repair::TextFix> fixes = kelm::repair::text_fixes(text, problems);
  std::vector<nlohmann::json> actions;
  for (const auto& fix : fixes) {
    if (!concerns(text, fix, start_line, end_line, encoding)) continue;
    auto edit = text_edit(text, fix.edit, encoding);
    if (!edit) continue;
    const auto code = kelm::game::eu4::script::parser::parse_diagnostic_code_name(fix.code);
    std::string title = fix.from_repair ? fmt::format("Fix [{}]: {}", code, fix.title)
                                        : fmt::format("Fix (unsafe) [{}]: {}", code, fix.title);
    actions.push_back(quick_fix(std::move(title), uri, nlohmann::json::array({std::move(*edit)}), fix.from_repair));
  }
  if (actions.empty()) return actions;
  // The full list is passed, not just the fixes on the requested lines; fewer than two edits leave
  // nothing to combine.
  if (auto edits = all_safe_edits(text, fixes, encoding); edits && edits->size() >= 2) {
    std::string title = fmt::format("Fix all {} syntax errors kelm repairs", edits->size());
    actions.push_back(quick_fix(std::move(title), uri, std::move(*edits), false));
  }
  return actions;
}

}  // namespace kelm_lsp
