#pragma once
// Where something lies in a mod file: a path and two positions. Reports show a span as
// path:line:column of its start.

#include <cstdint>
#include <string>

#include "kelm/game/eu4/script/parser/span.h"
#include "kelm_annotation/source/rel_path.h"

namespace kelm_annotation::source {

struct SourcePosition {
  std::uint64_t offset = 0;  // bytes from the start of the text
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

struct SourceSpan {
  RelPath path;
  SourcePosition start;
  SourcePosition end;  // just after the stretch

  // The same offsets, lines and columns as the parser's range, under `path`.
  static SourceSpan from_parser(const RelPath& path, const kelm::game::eu4::script::parser::SpanRange& range);

  std::string display() const;

  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

}  // namespace kelm_annotation::source
