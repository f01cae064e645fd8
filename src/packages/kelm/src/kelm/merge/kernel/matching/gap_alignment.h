#pragma once
// The alignments of largest weight in one gap between ordered anchors, decided without listing
// them: forward and backward best weights tell which cells lie in some largest alignment and
// which rows can stay unaligned in one. Weights are at least 1.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/matching/matching.h"

namespace kelm::merge::kernel::matching {

struct AlignmentCell {
  bool valid = false;
  std::uint64_t weight = 0;
  Score score = 0;
};

// Rows are left members, columns right members, both in member order.
struct GapTable {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<AlignmentCell> cells;  // row-major

  GapTable(std::size_t r, std::size_t c) : rows(r), cols(c), cells(r * c) {}
  AlignmentCell& at(std::size_t i, std::size_t j) { return cells[i * cols + j]; }
  const AlignmentCell& at(std::size_t i, std::size_t j) const { return cells[i * cols + j]; }
};

// A row that is aligned to different columns, or aligned and unaligned, across the largest
// alignments: the columns in order and the best score among their cells.
struct RowAmbiguity {
  std::size_t row = 0;
  std::vector<std::size_t> cols;
  Score score = 0;
  friend bool operator==(const RowAmbiguity&, const RowAmbiguity&) = default;
};

struct GapAlignment {
  // Whether exactly one alignment has the largest weight (the empty one when no cell is valid).
  bool unique = true;
  // That alignment's cells, by row, when unique.
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  // When not unique.
  std::vector<RowAmbiguity> ambiguities;
};

GapAlignment align_gap(const GapTable& table);

// A group's alignments are the products of its gaps' alignments, since cells lie within a gap.
struct GapCell {
  std::size_t gap = 0;
  std::size_t row = 0;
  std::size_t col = 0;
  friend bool operator==(const GapCell&, const GapCell&) = default;
};
struct GroupAlignment {
  bool unique = true;
  std::vector<GapCell> cells;  // when unique
  // When not unique: the gap of each ambiguous row.
  std::vector<std::pair<std::size_t, RowAmbiguity>> ambiguities;
};
GroupAlignment align_gaps(const std::vector<GapTable>& gaps);

}  // namespace kelm::merge::kernel::matching
