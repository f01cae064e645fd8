/*
 * Turns parse diagnostics into titled text edits and applies sets of edits to a text. For each
 * diagnostic, a repair is tried first; without one, the isolation supplies either the removal of a
 * run of lines or its first proposal. Diagnostics that yield no edit are passed over, so the
 * result can be shorter than the input. Applying is a separate step, which refuses edits that
 * touch the same bytes.
 */
#include "kelm/game/eu4/script/parser/text_fixes.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/model/document/source_repair_text.h"

namespace kelm::repair {
namespace {

using game::eu4::script::parser::ParseDiagnostic;
using game::eu4::script::parser::RepairTextEdit;
using model::document::SourceRepairEdit;

// The phrase is completed by a position, as in "add a `}` at 12:3".
std::string_view verb(SourceRepairEdit edit) {
  switch (edit) {
    case SourceRepairEdit::RemovedClosingBrace: return "leave out the `}`";
    case SourceRepairEdit::RemovedOpeningBrace: return "leave out the `{`";
    case SourceRepairEdit::InsertedClosingBrace: return "add a `}`";
    case SourceRepairEdit::InsertedOpeningBrace: return "add a `{`";
    case SourceRepairEdit::ClosedStringAtLineEnd: return "end the string";
    case SourceRepairEdit::RemovedEmptyAssignment: return "leave out the empty assignment";
  }
  return "repair";
}

// The offset just after the n-th line feed (n from 1), or none when the text has fewer.
std::optional<std::size_t> after_line_feed(std::string_view text, std::uint64_t n) {
  // With `n` 0 the loop does not run and the start of the text is returned.
  std::size_t at = 0;
  for (std::uint64_t seen = 0; seen < n; ++seen) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) return std::nullopt;
    at = feed + 1;
  }
  return at;
}

// Works on sorted pointers, so the caller's order is kept. A replacement of bytes 4 to 7 meets an
// insertion at 4 but not one at 8, and two insertions at one offset do not meet.
bool edits_meet(std::span<const RepairTextEdit> edits) {
  std::vector<const RepairTextEdit*> order;
  order.reserve(edits.size());
  for (const auto& e : edits) order.push_back(&e);
  // Replacements before insertions at one offset, so an insertion at a range's start is caught.
  std::sort(order.begin(), order.end(), [](const RepairTextEdit* a, const RepairTextEdit* b) {
    return std::pair(a->start, a->length == 0) < std::pair(b->start, b->length == 0);
  });
  // The exclusive end of the latest replacement; an insertion covers no bytes and leaves it as it
  // was.
  std::uint64_t replaced_until = 0;
  for (const RepairTextEdit* e : order) {
    if (e->start < replaced_until) return true;
    if (e->length > 0) replaced_until = e->start + e->length;
  }
  return false;
}

}  // namespace

std::optional<std::string> apply_repair_edits(std::string_view text, std::vector<RepairTextEdit> edits) {
  if (edits_meet(edits)) return std::nullopt;
  // Working from the back of the text to the front keeps the offsets of the edits still to come
  // valid. An edit that starts past the end of the text makes `replace` throw.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const RepairTextEdit& a, const RepairTextEdit& b) { return a.start > b.start; });
  std::string out(text);
  for (const RepairTextEdit& e : edits) out.replace(e.start, e.length, e.replacement);
  return out;
}

std::vector<std::string> describe_repairs(std::span<const model::document::RepairProposal> proposals) {
  std::vector<std::string> texts;
  texts.reserve(proposals.size());
  for (const auto& p : proposals) texts.push_back(fmt::format("{} at {}:{}", verb(p.edit), p.line, p.column));
  return texts;
}

std::optional<std::pair<RepairTextEdit, std::string>> isolation_fix(std::string_view text,
                                                                    const ParseDiagnostic& diagnostic) {
  if (!diagnostic.isolation) return std::nullopt;
  const auto& isolation = *diagnostic.isolation;
  if (isolation.dropped) {
    const auto [first, last] = *isolation.dropped;
    std::size_t start = 0;
    if (first >= 2) {
      const auto at = after_line_feed(text, first - 1);
      if (!at) return std::nullopt;
      start = *at;
    }
    // A last line without a line feed ends where the text does.
    const std::size_t end = last == 0 ? 0 : after_line_feed(text, last).value_or(text.size());
    if (end < start) return std::nullopt;
    return std::pair{RepairTextEdit{"", start, end - start}, fmt::format("left out lines {}-{}", first, last)};
  }
  if (isolation.proposals.empty()) return std::nullopt;
  // Further proposals are ignored here, and if the first cannot be placed, no other is tried.
  const auto& first = isolation.proposals.front();
  auto edit = game::eu4::script::parser::repair_text_edit(text, first.edit, first.offset);
  if (!edit) return std::nullopt;
  return std::pair{std::move(*edit), describe_repairs(std::span(&first, 1)).front()};
}

std::vector<TextFix> text_fixes(std::string_view text, std::span<const ParseDiagnostic> diagnostics) {
  std::vector<TextFix> fixes;
  for (const ParseDiagnostic& d : diagnostics) {
    TextFix fix;
    fix.span_start = d.span.start.offset;
    fix.span_end = d.span.end.offset;
    fix.code = d.code;
    if (d.repair) {
      auto edit = game::eu4::script::parser::repair_text_edit(text, d.repair->edit, d.span.start.offset);
      // A repair that cannot be placed drops the diagnostic altogether, with no fall back to its
      // isolation.
      if (!edit) continue;
      fix.edit = std::move(*edit);
      fix.title = model::document::description(*d.repair);
      fix.from_repair = true;
    } else if (auto isolated = isolation_fix(text, d)) {
      fix.edit = std::move(isolated->first);
      fix.title = std::move(isolated->second);
    } else {
      continue;
    }
    fixes.push_back(std::move(fix));
  }
  return fixes;
}

}  // namespace kelm::repair
