#pragma once
// Records of a definition that the recovery pass had to leave out of a parse, in whole or in
// part, with the competing one-token repairs it weighed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelm/model/document/source_repair.h"

namespace kelm::model::document {

// Inclusive range of 1-based line numbers.
struct LineRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  friend bool operator==(const LineRange&, const LineRange&) = default;
};

// One considered repair and the position (1-based line and byte column, 0-based byte offset)
// at which it applies.
struct RepairProposal {
  SourceRepairEdit edit = SourceRepairEdit::RemovedClosingBrace;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;

  friend bool operator==(const RepairProposal&, const RepairProposal&) = default;
};

struct Isolation {
  // Key of the top-level definition concerned.
  std::string definition;
  // Last line of that definition.
  std::uint64_t end_line = 0;
  // At most three, best first.
  std::vector<RepairProposal> proposals;
  // The lines left out when only part of the definition was dropped; absent when the whole
  // definition was left out.
  std::optional<LineRange> dropped;

  friend bool operator==(const Isolation&, const Isolation&) = default;
};

}  // namespace kelm::model::document
