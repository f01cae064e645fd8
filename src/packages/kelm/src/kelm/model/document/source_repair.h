#pragma once
// The one-token repair that the script parser proposes for a syntax problem. The numbering of
// both enumerations is stored in caches and snapshots and must never change.

#include <cstdint>

namespace kelm::model::document {

// What a repair does to the text.
enum class SourceRepairEdit : std::uint32_t {
  RemovedClosingBrace = 0,
  RemovedOpeningBrace = 1,
  InsertedClosingBrace = 2,
  InsertedOpeningBrace = 3,
  ClosedStringAtLineEnd = 4,
  RemovedEmptyAssignment = 5,
};
inline constexpr std::uint32_t kSourceRepairEditCount = 6;

// Why that repair was chosen.
enum class SourceRepairEvidence : std::uint32_t {
  OnlyReading = 0,
  NothingLost = 1,
  OnlySchemaValid = 2,
  SmallestChange = 3,
};
inline constexpr std::uint32_t kSourceRepairEvidenceCount = 4;

struct SourceRepair {
  SourceRepairEdit edit = SourceRepairEdit::RemovedClosingBrace;
  SourceRepairEvidence evidence = SourceRepairEvidence::OnlyReading;

  friend bool operator==(const SourceRepair&, const SourceRepair&) = default;
};

}  // namespace kelm::model::document
