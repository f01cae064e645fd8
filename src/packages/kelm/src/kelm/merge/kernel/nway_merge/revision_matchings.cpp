#include "kelm/merge/kernel/nway_merge/revision_matchings.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <tbb/parallel_for.h>

#include "kelm/merge/kernel/matching/inserted_copies.h"
#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/kernel/matching/node_tests.h"

namespace kelm::merge::kernel::nway_merge {
namespace {

bool nodes_read_the_same(const tree::NormalizedTree& a, const tree::NormalizedTree& b, tree::NodeId n) {
  return a.digest(n) == b.digest(n) && a.label(n) == b.label(n) && a.value(n) == b.value(n) &&
         a.semantic_key(n) == b.semantic_key(n) && a.signature(n) == b.signature(n) &&
         a.child_order(n) == b.child_order(n) && a.child_cardinality(n) == b.child_cardinality(n) &&
         a.parent(n) == b.parent(n) && a.height(n) == b.height(n) && a.descendant_count(n) == b.descendant_count(n) &&
         std::ranges::equal(a.children(n), b.children(n)) && a.merged_record(n) == nullptr &&
         b.merged_record(n) == nullptr;
}

// For each revision, the first revision in list order whose tree reads the same as its own.
std::vector<std::size_t> first_of_same_tree(const nway_policy::RevisionList& revisions) {
  std::vector<std::size_t> first(revisions.size());
  std::map<tree::Digest, std::vector<std::size_t>> leaders;  // by root digest
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    const tree::NormalizedTree& t = *revisions[i].first;
    std::vector<std::size_t>& same_digest = leaders[t.digest(t.root())];
    const auto leader = std::ranges::find_if(
        same_digest, [&](std::size_t k) { return trees_read_the_same(*revisions[k].first, t); });
    first[i] = leader == same_digest.end() ? i : *leader;
    if (first[i] == i) same_digest.push_back(i);
  }
  return first;
}

// Whether every pair of `m` is one its seed holds already, with nothing left undecided.
bool adds_nothing_to_seed(const matching::Matching& m, const matching::Matching& seed) {
  if (!m.ambiguities.records.empty() || !m.bound_hits.empty()) return false;
  bool within = true;
  m.for_each_pair([&](const matching::MatchPair& p) {
    if (within && seed.right_for_left(p.left) != p.right) within = false;
  });
  return within;
}

// The known matching of `base` with `revision`, or null. The base is compared once per known
// matching, not once per revision.
const matching::Matching* known_matching(std::span<const KnownMatching> known, std::span<const char> same_base,
                                         const tree::NormalizedTree& revision) {
  for (std::size_t k = 0; k < known.size(); ++k)
    if (same_base[k] && trees_read_the_same(*known[k].revision, revision)) return known[k].matching;
  return nullptr;
}

}  // namespace

bool trees_read_the_same(const tree::NormalizedTree& a, const tree::NormalizedTree& b) {
  if (a.size() != b.size()) return false;
  for (tree::NodeId n = 0; n < a.size(); ++n)
    if (!nodes_read_the_same(a, b, n)) return false;
  return true;
}

// Every matching reads only its two trees (and its seed), so the matchings of one round are made
// side by side and filed in list order afterwards.
Matchings match_revisions(const tree::NormalizedTree& base, const nway_policy::RevisionList& revisions,
                          std::span<const KnownMatching> known) {
  const matching::MatchOptions& options = matching::kDefaultMatchOptions;
  const std::vector<std::size_t> first = first_of_same_tree(revisions);
  const std::size_t count = revisions.size();
  std::vector<char> same_base(known.size());
  for (std::size_t k = 0; k < known.size(); ++k) same_base[k] = trees_read_the_same(*known[k].base, base);

  // Against the base, once per group of revisions whose trees read the same: a known matching, or
  // one made here.
  std::vector<const matching::Matching*> with_base(count, nullptr);
  std::vector<std::optional<matching::Matching>> made(count);
  // Copies of a definition that a revision adds stay its own (see inserted_copies.h).
  std::vector<std::vector<bool>> inserted(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
    if (first[i] != i) return;
    const tree::NormalizedTree& t = *revisions[i].first;
    with_base[i] = known_matching(known, same_base, t);
    if (with_base[i] == nullptr) with_base[i] = &made[i].emplace(matching::match_trees(options, base, t));
    inserted[i] = matching::inserted_copy_nodes(base, t, *with_base[i]);
  });
  // The last revision of a group takes the matching made for it rather than a copy.
  std::vector<std::size_t> last(count);
  for (std::size_t i = 0; i < count; ++i) last[first[i]] = i;
  Matchings out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t group = first[i];
    if (group != i) inserted[i] = inserted[group];
    const auto key = std::pair(kBaseRevision, revisions[i].second);
    if (made[group] && last[group] == i) out.emplace(key, std::move(*made[group]));
    else out.emplace(key, *with_base[group]);
  }

  // By the pair of groups: the pair matching, or nothing where it adds nothing to its seed.
  std::map<std::pair<std::size_t, std::size_t>, std::optional<matching::Matching>> by_groups;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // a representative (i, j) of each pair of groups
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (by_groups.try_emplace({first[i], first[j]}).second) pairs.emplace_back(i, j);
  std::vector<std::optional<matching::Matching>> pair_matchings(pairs.size());
  tbb::parallel_for(std::size_t{0}, pairs.size(), [&](std::size_t k) {
    const auto [i, j] = pairs[k];
    const auto [ti, ri] = revisions[i];
    const auto [tj, rj] = revisions[j];
    const matching::Matching seed =
        matching::seed_from_base_matchings(out.at({kBaseRevision, ri}), out.at({kBaseRevision, rj}));
    matching::Matching m = matching::match_trees(options, *ti, *tj, &seed);
    matching::keep_inserted_copies_apart(m, inserted[i], inserted[j]);
    if (!adds_nothing_to_seed(m, seed)) pair_matchings[k] = std::move(m);
  });
  for (std::size_t k = 0; k < pairs.size(); ++k)
    by_groups.at({first[pairs[k].first], first[pairs[k].second]}) = std::move(pair_matchings[k]);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (const auto& found = by_groups.at({first[i], first[j]}))
        out.emplace(std::pair(revisions[i].second, revisions[j].second), *found);
  return out;
}

}  // namespace kelm::merge::kernel::nway_merge
