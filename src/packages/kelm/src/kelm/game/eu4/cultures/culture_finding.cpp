/*
 * Renders culture findings as debug text by nesting small formatters: the list calls one for each
 * location, which calls one for each end of its span. They share no state and pass finished
 * strings upwards. Doubled braces in the format strings come out as single ones.
 */
#include "kelm/game/eu4/cultures/culture_finding.h"

#include <fmt/format.h>

#include "kelm/util/quote_escape.h"

namespace kelm::game::eu4::cultures {
namespace {

std::string quoted_for_findings(std::string_view text) {
  return fmt::format("\"{}\"", util::escape_backslashes_and_quotes(text));
}

std::string debug_span(const script::parser::Span& span) {
  return fmt::format("Span {{ offset: {}, line: {}, column: {} }}", span.offset, span.line, span.column);
}

// A missing location prints as the bare word None, a present one is wrapped in Some(...).
std::string debug_location(const std::optional<CultureLocation>& location) {
  if (!location) return "None";
  return fmt::format("Some(CultureLocation {{ relative_path: {}, span: SpanRange {{ start: {}, end: {} }} }})",
                     quoted_for_findings(location->relative_path.as_str()), debug_span(location->span.start),
                     debug_span(location->span.end));
}

}  // namespace

std::string debug_findings(std::span<const CultureFinding> findings) {
  std::string out = "[";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    // No findings give `[]`, two give `[a, b]`.
    if (i > 0) out += ", ";
    const CultureFinding& finding = findings[i];
    out += fmt::format("CultureFinding {{ code: {}, message: {}, location: {} }}", quoted_for_findings(finding.code),
                       quoted_for_findings(finding.message), debug_location(finding.location));
  }
  out += ']';
  return out;
}

}  // namespace kelm::game::eu4::cultures
