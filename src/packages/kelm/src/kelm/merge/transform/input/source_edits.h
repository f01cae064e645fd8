#pragma once
// Reviewed text edits applied to a contributor file's decoded text, and the top-level statements
// of the repaired text that they touched.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/project/transform/source_edit.h"

namespace kelm::merge::transform::input {

// Lines counted from 1; `inclusive_end` says whether `last` belongs to the range.
struct TouchedLines {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool inclusive_end = true;

  friend bool operator==(const TouchedLines&, const TouchedLines&) = default;
};

// The text with every edit applied, or "repair edits overlap in the original source" when two
// edits share bytes or a start, or "repair at UTF-8 range {start}..{end} does not match its
// expected original text" when an edit's range is off a character boundary or holds other text.
std::expected<std::string, std::string> apply_source_edits(std::string_view text,
                                                           std::span<const project::transform::SourceEdit> edits);

// For each edit (in range order) the line ranges of the top-level statements of the repaired
// text whose span meets the edit's replacement there; comments are skipped.
std::vector<TouchedLines> overlapping_repairs(std::span<const game::eu4::script::parser::AstStatement> statements,
                                              std::span<const project::transform::SourceEdit> edits);

}  // namespace kelm::merge::transform::input
