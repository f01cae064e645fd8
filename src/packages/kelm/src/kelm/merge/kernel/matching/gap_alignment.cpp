#include "kelm/merge/kernel/matching/gap_alignment.h"

#include <algorithm>

namespace kelm::merge::kernel::matching {

namespace {

// best[i][j] over a (rows + 1) × (cols + 1) grid.
class Grid {
 public:
  Grid(std::size_t rows, std::size_t cols) : cols_(cols + 1), values_((rows + 1) * (cols + 1), 0) {}
  std::uint64_t& operator()(std::size_t i, std::size_t j) { return values_[i * cols_ + j]; }
  std::uint64_t operator()(std::size_t i, std::size_t j) const { return values_[i * cols_ + j]; }

 private:
  std::size_t cols_;
  std::vector<std::uint64_t> values_;
};

}  // namespace

GapAlignment align_gap(const GapTable& t) {
  const std::size_t p = t.rows;
  const std::size_t q = t.cols;
  // forward(i, j): best weight of rows before i and columns before j; backward(i, j): of rows
  // from i and columns from j.
  Grid forward(p, q);
  for (std::size_t i = 1; i <= p; ++i)
    for (std::size_t j = 1; j <= q; ++j) {
      std::uint64_t best = std::max(forward(i - 1, j), forward(i, j - 1));
      if (const AlignmentCell& c = t.at(i - 1, j - 1); c.valid) best = std::max(best, forward(i - 1, j - 1) + c.weight);
      forward(i, j) = best;
    }
  Grid backward(p, q);
  for (std::size_t i = p; i-- > 0;)
    for (std::size_t j = q; j-- > 0;) {
      std::uint64_t best = std::max(backward(i + 1, j), backward(i, j + 1));
      if (const AlignmentCell& c = t.at(i, j); c.valid) best = std::max(best, backward(i + 1, j + 1) + c.weight);
      backward(i, j) = best;
    }
  const std::uint64_t best = forward(p, q);
  auto optimal = [&](std::size_t i, std::size_t j) {
    const AlignmentCell& c = t.at(i, j);
    return c.valid && forward(i, j) + c.weight + backward(i + 1, j + 1) == best;
  };

  // Every largest alignment is made of optimal cells; with positive weights it is unique exactly
  // when the optimal cells themselves form an alignment of the largest weight.
  GapAlignment out;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < p && out.unique; ++i)
    for (std::size_t j = 0; j < q; ++j) {
      if (!optimal(i, j)) continue;
      if (!out.cells.empty() && (out.cells.back().first >= i || out.cells.back().second >= j)) {
        out.unique = false;
        break;
      }
      out.cells.emplace_back(i, j);
      total += t.at(i, j).weight;
    }
  if (out.unique && total == best) return out;
  out.unique = false;
  out.cells.clear();

  for (std::size_t i = 0; i < p; ++i) {
    RowAmbiguity row{i, {}, 0};
    for (std::size_t j = 0; j < q; ++j)
      if (optimal(i, j)) {
        row.cols.push_back(j);
        row.score = std::max(row.score, t.at(i, j).score);
      }
    // The row can stay unaligned when the best holds with it skipped.
    bool can_skip = false;
    for (std::size_t j = 0; j <= q && !can_skip; ++j) can_skip = forward(i, j) + backward(i + 1, j) == best;
    if (!row.cols.empty() && row.cols.size() + (can_skip ? 1 : 0) >= 2) out.ambiguities.push_back(std::move(row));
  }
  return out;
}

GroupAlignment align_gaps(const std::vector<GapTable>& gaps) {
  GroupAlignment out;
  for (std::size_t g = 0; g < gaps.size(); ++g) {
    GapAlignment a = align_gap(gaps[g]);
    out.unique = out.unique && a.unique;
    for (const auto& [i, j] : a.cells) out.cells.push_back({g, i, j});
    for (RowAmbiguity& row : a.ambiguities) out.ambiguities.emplace_back(g, std::move(row));
  }
  // Several largest alignments: none of the group's cells is chosen.
  if (!out.unique) out.cells.clear();
  return out;
}

}  // namespace kelm::merge::kernel::matching
