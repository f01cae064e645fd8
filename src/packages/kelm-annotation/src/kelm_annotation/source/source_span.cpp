/*
 * Converts parser ranges into spans that carry their own copy of the path, and formats a span for
 * reports.
 */
#include "kelm_annotation/source/source_span.h"

#include <fmt/format.h>

namespace kelm_annotation::source {
namespace {

SourcePosition position_of(const kelm::game::eu4::script::parser::Span& span) {
  return SourcePosition{span.offset, span.line, span.column};
}

}  // namespace

SourceSpan SourceSpan::from_parser(const RelPath& path, const kelm::game::eu4::script::parser::SpanRange& range) {
  return SourceSpan{path, position_of(range.start), position_of(range.end)};
}

std::string SourceSpan::display() const { return fmt::format("{}:{}:{}", path.str(), start.line, start.column); }

}  // namespace kelm_annotation::source
