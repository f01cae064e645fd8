/*
 * Checks the gap aligner against a slow brute-force reference on random tables. An alignment picks
 * valid cells whose rows and columns both rise, and the largest total weight wins; a tie is
 * reported as ambiguous rows instead of cells. The random test fills one whole table in which a
 * cell can be valid only if its row and column share a gap, then cuts it into one table per gap.
 * The results of align_gaps are mapped back to whole-table indexes before they are compared with
 * the reference.
 */
#include "kelm/merge/kernel/matching/gap_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace kelm::merge::kernel::matching {
namespace {

using Alignment = std::vector<std::pair<std::size_t, std::size_t>>;

// Every alignment of the table, by brute force.
void enumerate(const GapTable& t, std::size_t row, std::size_t min_col, Alignment& current,
               std::vector<Alignment>& out) {
  // With the last row decided, the current choice is one complete alignment and is stored as a
  // copy, since the caller goes on changing it.
  if (row == t.rows) {
    out.push_back(current);
    return;
  }
  enumerate(t, row + 1, min_col, current, out);  // row unaligned
  // Starting at min_col, which is one past the last column taken, keeps the columns strictly
  // rising.
  for (std::size_t j = min_col; j < t.cols; ++j) {
    if (!t.at(row, j).valid) continue;
    current.emplace_back(row, j);
    enumerate(t, row + 1, j + 1, current, out);
    // Restores the prefix, so the next column is tried from the same state.
    current.pop_back();
  }
}

// The result the alignment rules define, read off the set of all largest alignments.
GapAlignment by_enumeration(const GapTable& t) {
  std::vector<Alignment> all;
  Alignment current;
  enumerate(t, 0, 0, current, all);
  // Zero is a valid start: the empty alignment is among those enumerated, so a table without valid
  // cells has exactly one largest alignment.
  std::uint64_t best = 0;
  for (const Alignment& a : all) {
    std::uint64_t w = 0;
    for (const auto& [i, j] : a) w += t.at(i, j).weight;
    best = std::max(best, w);
  }
  std::set<Alignment> largest;
  for (const Alignment& a : all) {
    std::uint64_t w = 0;
    for (const auto& [i, j] : a) w += t.at(i, j).weight;
    if (w == best) largest.insert(a);
  }
  GapAlignment out;
  if (largest.size() == 1) {
    out.cells = *largest.begin();
    return out;
  }
  // On a tie the cells stay empty for the whole table, even for gaps that have a single best
  // alignment, and align_gaps has to do the same.
  out.unique = false;
  for (std::size_t i = 0; i < t.rows; ++i) {
    std::set<std::size_t> cols;
    bool unaligned = false;
    for (const Alignment& a : largest) {
      const auto it = std::find_if(a.begin(), a.end(), [&](const auto& c) { return c.first == i; });
      if (it == a.end())
        unaligned = true;
      else
        cols.insert(it->second);
    }
    // Being unaligned counts as one outcome. A row that takes column 1 in some largest alignments
    // and none in others has 1 + 1 = 2 outcomes and is ambiguous; one that takes column 1 in all
    // of them is skipped.
    if (cols.empty() || cols.size() + (unaligned ? 1 : 0) < 2) continue;
    RowAmbiguity row{i, {cols.begin(), cols.end()}, 0};
    for (std::size_t j : cols) row.score = std::max(row.score, t.at(i, j).score);
    out.ambiguities.push_back(row);
  }
  return out;
}

// Gap numbers that never decrease along a side, from 0.
std::vector<std::size_t> random_gaps(std::mt19937& rng, std::size_t count, std::size_t gaps) {
  std::vector<std::size_t> out(count);
  for (auto& g : out) g = rng() % gaps;
  // Sorted gap numbers put the valid cells in blocks along the diagonal, so alignments of separate
  // gaps can be joined without crossing.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(GapAlignmentTest, MatchesEnumerationOfAllAlignments) {
  // The fixed seed gives the same tables on each run, so a reported round can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 3000; ++round) {
    // Six rows and columns keep the enumeration small: a fully valid 6 × 6 table has 924
    // alignments.
    const std::size_t rows = 1 + rng() % 6;
    const std::size_t cols = 1 + rng() % 6;
    const std::size_t gap_count = 1 + rng() % 3;
    const auto row_gaps = random_gaps(rng, rows, gap_count);
    const auto col_gaps = random_gaps(rng, cols, gap_count);
    GapTable whole(rows, cols);
    const unsigned density = 2 + rng() % 8;  // in tenths
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) {
        AlignmentCell& c = whole.at(i, j);
        c.valid = row_gaps[i] == col_gaps[j] && rng() % 10 < density;
        // Few distinct weights, so that largest alignments tie often.
        c.weight = c.valid ? 1 + rng() % 3 : 0;
        c.score = c.valid ? 500000 + rng() % 4 * 100000 : 0;
      }
    // The same cells, cut into one table per gap.
    std::vector<std::vector<std::size_t>> gap_rows(gap_count), gap_cols(gap_count);
    for (std::size_t i = 0; i < rows; ++i) gap_rows[row_gaps[i]].push_back(i);
    for (std::size_t j = 0; j < cols; ++j) gap_cols[col_gaps[j]].push_back(j);
    std::vector<GapTable> tables;
    for (std::size_t g = 0; g < gap_count; ++g) {
      // A gap may have no rows or no columns, so empty tables are tested too.
      GapTable& t = tables.emplace_back(gap_rows[g].size(), gap_cols[g].size());
      for (std::size_t i = 0; i < t.rows; ++i)
        for (std::size_t j = 0; j < t.cols; ++j) t.at(i, j) = whole.at(gap_rows[g][i], gap_cols[g][j]);
    }
    const GroupAlignment result = align_gaps(tables);
    GapAlignment actual;
    actual.unique = result.unique;
    for (const GapCell& c : result.cells) actual.cells.emplace_back(gap_rows[c.gap][c.row], gap_cols[c.gap][c.col]);
    for (const auto& [g, row] : result.ambiguities) {
      RowAmbiguity global{gap_rows[g][row.row], {}, row.score};
      for (std::size_t j : row.cols) global.cols.push_back(gap_cols[g][j]);
      actual.ambiguities.push_back(global);
    }
    const GapAlignment expected = by_enumeration(whole);
    ASSERT_EQ(actual.unique, expected.unique) << "round " << round;
    ASSERT_EQ(actual.cells, expected.cells) << "round " << round;
    ASSERT_EQ(actual.ambiguities, expected.ambiguities) << "round " << round;
  }
}

TEST(GapAlignmentTest, EdgeCases) {
  // No valid cell: the empty alignment is the only largest one.
  const GapAlignment empty = align_gap(GapTable(2, 3));
  EXPECT_TRUE(empty.unique);
  EXPECT_TRUE(empty.cells.empty());
  // Equal weights on a 3 × 3 table: the diagonal is the only alignment of weight 3.
  GapTable full(3, 3);
  for (auto& c : full.cells) c = {true, 1, 575000};
  EXPECT_EQ(align_gap(full).cells, (Alignment{{0, 0}, {1, 1}, {2, 2}}));
  // One row facing two equal columns: aligned to either.
  GapTable fork(1, 2);
  fork.at(0, 0) = {true, 1, 600000};
  fork.at(0, 1) = {true, 1, 700000};
  // Both weights are 1, so the differing scores do not break the tie; the higher one, 700000, is
  // reported.
  const GapAlignment split = align_gap(fork);
  EXPECT_FALSE(split.unique);
  EXPECT_EQ(split.ambiguities, (std::vector<RowAmbiguity>{{0, {0, 1}, 700000}}));
}

}  // namespace
}  // namespace kelm::merge::kernel::matching
