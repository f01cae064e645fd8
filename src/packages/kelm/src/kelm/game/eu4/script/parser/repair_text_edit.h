#pragma once
// Repairs stated on tokens (remove this brace, insert one here, end this string at its line end,
// drop this empty assignment) turned into edits of the decoded text that the parser read.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "kelm/model/document/source_repair.h"

namespace kelm::game::eu4::script::parser {

// Replace `length` bytes at `start` with `replacement` (an insertion when `length` is 0).
// Offsets are those of parse spans.
struct RepairTextEdit {
  std::string replacement;
  std::uint64_t start = 0;
  std::uint64_t length = 0;

  friend bool operator==(const RepairTextEdit&, const RepairTextEdit&) = default;
};

std::ostream& operator<<(std::ostream& os, const RepairTextEdit& edit);

// The edit of one repair whose diagnostic starts at `offset`, or none when it cannot be placed:
// the offset is past the end or inside a character, or the text there is not what the repair
// expects.
std::optional<RepairTextEdit> repair_text_edit(std::string_view text, model::document::SourceRepairEdit edit,
                                               std::uint64_t offset);

// The edits of every diagnostic that carries a repair, in diagnostic order; none as soon as one
// of them cannot be placed.
std::optional<std::vector<RepairTextEdit>> repair_text_edits(std::string_view text,
                                                             const std::vector<ParseDiagnostic>& diagnostics);

}  // namespace kelm::game::eu4::script::parser
